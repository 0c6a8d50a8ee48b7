/*
 * Takes an exclusive flock on a file in /tmp chosen by the given name and keeps it until the
 * descriptor is closed.
 */
#include "support/machine_wide_test_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace bh::test {

MachineWideTestLock::MachineWideTestLock(const std::string& name) {
    const std::string path = "/tmp/brenhavel-tests-" + name + ".lock";
    fFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fFd < 0)
        throw std::runtime_error("cannot open " + path);
    // A signal can interrupt the wait, so EINTR asks again.
    while (::flock(fFd, LOCK_EX) != 0)
        if (errno != EINTR)
            throw std::runtime_error("cannot lock " + path);
}

MachineWideTestLock::~MachineWideTestLock() {
    ::close(fFd);
}

} // namespace bh::test
