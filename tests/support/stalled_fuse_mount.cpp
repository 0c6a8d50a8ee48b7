/*
 * Mounts a FUSE file system whose device this process holds itself, and serves it from a thread of
 * its own that takes one request at a time. The opening handshake gets a full reply. Requests from
 * this process's threads are noted and, but for one named thread, parked by their ids until
 * Release answers them with an error. The server thread and the test's threads share the lists of
 * askers and parked ids, which fLock guards.
 */
#include "support/stalled_fuse_mount.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/uio.h>
#include <unistd.h>

namespace bh::test {

namespace {

// What the kernel may send in one request: a write of the largest size it
// was told, with its header.
constexpr size_t kRequestBuffer = (1 << 20) + 4096;

// Linux keeps one entry per live thread under /proc/self/task, so a thread that has ended no
// longer counts as ours.
bool IsThreadOfThisProcess(int tid) {
    return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

} // namespace

StalledFuseMount::StalledFuseMount(const std::string& target, int answeredThread)
    : fTarget(target), fAnsweredThread(answeredThread) {
    fDevice = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fDevice < 0)
        return;
    // The rootmode is octal: 40000 is the file type bits of a directory, which the root of a mount
    // on a folder must be.
    const std::string options = "fd=" + std::to_string(fDevice) + ",rootmode=40000,user_id=0,group_id=0";
    fMounted = ::mount("stalled", target.c_str(), "fuse.stalled", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!fMounted) {
        ::close(fDevice);
        fDevice = -1;
        return;
    }
    // Started last and only after a successful mount, so fServer is joinable exactly when fMounted
    // is true; the destructor relies on that.
    fServer = std::thread([this] { Serve(); });
}

StalledFuseMount::~StalledFuseMount() {
    if (!fMounted)
        return;
    Release();
    ::umount2(fTarget.c_str(), MNT_DETACH);
    // Without its device the connection ends, and the server's read with it.
    ::close(fDevice);
    fServer.join();
}

std::vector<int> StalledFuseMount::Askers() const {
    std::lock_guard lock(fLock);
    return fAskers;
}

void StalledFuseMount::Release() {
    std::vector<uint64_t> waiting;
    {
        // The flag and the list change under one lock: a request is either parked before the swap
        // and answered below, or Serve sees fReleased and answers it. None is left waiting or
        // answered twice.
        std::lock_guard lock(fLock);
        fReleased = true;
        waiting.swap(fWaiting);
    }
    for (uint64_t unique : waiting)
        Answer(unique, EIO);
}

void StalledFuseMount::Answer(uint64_t unique, int error) {
    fuse_out_header out{};
    out.len = sizeof out;
    // FUSE replies carry the error negated, so EIO (5) goes out as -5, and an error reply is the
    // header alone.
    out.error = -error;
    out.unique = unique;
    // A request the kernel gave up on meanwhile is no error here.
    [[maybe_unused]] const ssize_t written = ::write(fDevice, &out, sizeof out);
}

void StalledFuseMount::Serve() {
    std::vector<char> buffer(kRequestBuffer);
    for (;;) {
        const ssize_t read = ::read(fDevice, buffer.data(), buffer.size());
        if (read < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
            continue;
        // The cast keeps the comparison signed. Without it a failed read's -1 would turn into a
        // huge unsigned number and pass as a full request.
        if (read < static_cast<ssize_t>(sizeof(fuse_in_header)))
            return;
        fuse_in_header in;
        std::memcpy(&in, buffer.data(), sizeof in);
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init;
            // Copies no more than arrived, as a kernel may send a shorter init than this header's
            // struct.
            std::memcpy(&init, buffer.data() + sizeof in, std::min(sizeof init, read - sizeof in));
            struct {
                fuse_out_header Header;
                fuse_init_out Init;
            } reply{};
            reply.Header.len = sizeof reply;
            reply.Header.unique = in.unique;
            reply.Init.major = FUSE_KERNEL_VERSION;
            // Both sides must speak the lower minor version: a kernel at 38 and a header at 31
            // settle on 31.
            reply.Init.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
            reply.Init.max_readahead = init.max_readahead;
            reply.Init.max_write = 4096;
            [[maybe_unused]] const ssize_t written = ::write(fDevice, &reply, sizeof reply);
            continue;
        }
        // Forgets take no reply in the FUSE protocol. Interrupts are dropped too, so a parked
        // request stays parked.
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            continue;
        default:
            break;
        }
        const int asker = static_cast<int>(in.pid);
        const bool ours = IsThreadOfThisProcess(asker);
        bool answer = true;
        if (ours) {
            std::lock_guard lock(fLock);
            if (std::find(fAskers.begin(), fAskers.end(), asker) == fAskers.end())
                fAskers.push_back(asker);
            // The asker is noted above even when it is the answered thread, so a test can see that
            // it asked.
            if (!fReleased && asker != fAnsweredThread) {
                fWaiting.push_back(in.unique);
                answer = false;
            }
        }
        // Tests running beside this one find nothing there, as on an empty
        // folder: their listings of every mount (each Trash) go on.
        if (answer)
            Answer(in.unique, ours ? EIO : ENOENT);
    }
}

} // namespace bh::test
