/*
 * Forks a child that takes hold of the requested paths one after another and then sleeps until it
 * is killed. It answers over a pipe with one byte, '1' when every step worked and '0' otherwise,
 * and the constructor waits for that byte. The destructor kills and reaps the child in both cases.
 */
#include "support/holding_child.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bh::test {

HoldingChild::HoldingChild(const HeldByChild& held) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    fPid = ::fork();
    if (fPid == 0) {
        // Only system calls from here on: the parent may have threads.
        bool ok = true;
        // The namespace comes first because the later paths are resolved inside it. Mounts are
        // made private before the bind, or the bind could spread to the namespace the child came
        // from.
        if (!held.BindSource.empty())
            ok = ::unshare(CLONE_NEWNS) == 0 &&
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 ::mount(held.BindSource.c_str(), held.BindTarget.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (!held.OpenFile.empty())
            ok = ok && ::open(held.OpenFile.c_str(), O_RDONLY) >= 0;
        if (!held.MappedFile.empty()) {
            const int fd = ::open(held.MappedFile.c_str(), O_RDONLY);
            ok = ok && fd >= 0 && ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) != MAP_FAILED;
            if (fd >= 0)
                ::close(fd);
        }
        if (!held.WorkingFolder.empty())
            ok = ok && ::chdir(held.WorkingFolder.c_str()) == 0;
        if (!held.Name.empty())
            ok = ok && ::prctl(PR_SET_NAME, held.Name.c_str(), 0, 0, 0) == 0;
        // A change of user makes a process undumpable: its procfs files would be root's alone.
        if (held.Uid != 0)
            ok = ok && ::setgroups(0, nullptr) == 0 && ::setresgid(held.Uid, held.Uid, held.Uid) == 0 &&
                 ::setresuid(held.Uid, held.Uid, held.Uid) == 0 && ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
        const char answer = ok ? '1' : '0';
        (void)!::write(ready[1], &answer, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    if (fPid > 0) {
        pollfd wait{.fd = ready[0], .events = POLLIN, .revents = 0};
        char answer = '0';
        // No answer within 5 s, or end of file because the child died, leaves fStarted false; fPid
        // still names a child to reap.
        if (::poll(&wait, 1, 5000) == 1 && ::read(ready[0], &answer, 1) == 1)
            fStarted = answer == '1';
    }
    ::close(ready[0]);
}

HoldingChild::~HoldingChild() {
    if (fPid > 0) {
        ::kill(fPid, SIGKILL);
        ::waitpid(fPid, nullptr, 0);
    }
}

} // namespace bh::test
