#pragma once
// For a test that must use a fixed place of the machine (a folder in /tmp
// named by a user id): holds it against the same test of another run of the
// suite on the same machine, which waits until the object goes.

#include <string>

namespace bh::test {

class MachineWideTestLock {
public:
    explicit MachineWideTestLock(const std::string& name);
    ~MachineWideTestLock();
    MachineWideTestLock(const MachineWideTestLock&) = delete;
    MachineWideTestLock& operator=(const MachineWideTestLock&) = delete;

private:
    int fFd = -1;
};

} // namespace bh::test
