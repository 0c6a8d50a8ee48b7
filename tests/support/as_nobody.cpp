/*
 * Runs a callable in a forked child under another user's ids and passes its result back as the
 * child's exit status.
 */
#include "support/as_nobody.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bh::test {

int RunAsNobody(const std::function<int()>& body) {
    return RunAsUser(kNobodyId, body);
}

int RunAsUser(unsigned id, const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Groups are dropped before the user id, because afterwards the child would lack the
        // privilege to change them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0))
            ::_exit(255);
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    // 255 is reserved for a failed switch and only eight bits survive, so a body's result must lie
    // between 0 and 254.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace bh::test
