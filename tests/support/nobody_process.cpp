/*
 * Forks a child that gives up root if it has it, runs the body and exits. Two pipes join the
 * processes: one carries the body's signals to the test, the other the test's go bytes to the
 * body. Each side closes the ends it does not use, so a blocked read can end when the writer is
 * gone.
 */
#include "support/nobody_process.h"

#include "support/as_nobody.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bh::test {

void TNobodyProcess::TChannel::Signal() const {
    const char byte = 1;
    (void)!::write(SignalFd, &byte, 1);
}

bool TNobodyProcess::TChannel::WaitForGo() const {
    char byte = 0;
    return ::read(GoFd, &byte, 1) == 1;
}

TNobodyProcess::TNobodyProcess(const std::function<void(const TChannel&)>& body) {
    int signal[2], go[2];
    if (::pipe2(signal, O_CLOEXEC) != 0)
        return;
    if (::pipe2(go, O_CLOEXEC) != 0) {
        ::close(signal[0]);
        ::close(signal[1]);
        return;
    }
    fPid = ::fork();
    if (fPid == 0) {
        ::close(signal[0]);
        ::close(go[1]);
        // Groups go before the user: after setresuid the process may no longer change them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobodyId, kNobodyId, kNobodyId) != 0 ||
             ::setresuid(kNobodyId, kNobodyId, kNobodyId) != 0))
            ::_exit(255);
        body(TChannel{signal[1], go[0]});
        ::_exit(0);
    }
    ::close(signal[1]);
    ::close(go[0]);
    fSignalRead = signal[0];
    fGoWrite = go[1];
}

TNobodyProcess::~TNobodyProcess() {
    Stop();
}

bool TNobodyProcess::WaitForSignal(int timeoutMs) const {
    pollfd poll{fSignalRead, POLLIN, 0};
    char byte = 0;
    return fSignalRead >= 0 && ::poll(&poll, 1, timeoutMs) == 1 && ::read(fSignalRead, &byte, 1) == 1;
}

void TNobodyProcess::Go() const {
    const char byte = 1;
    (void)!::write(fGoWrite, &byte, 1);
}

void TNobodyProcess::Stop() {
    // The resets to -1 let Stop run again from the destructor without signalling a reaped pid or
    // closing a descriptor twice.
    if (fPid > 0) {
        ::kill(fPid, SIGKILL);
        ::waitpid(fPid, nullptr, 0);
        fPid = -1;
    }
    for (int* fd : {&fSignalRead, &fGoWrite})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

} // namespace bh::test
