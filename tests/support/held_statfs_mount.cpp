/*
 * Speaks the kernel's FUSE protocol over /dev/fuse from one thread. The constructor mounts and
 * starts Serve, which reads requests one at a time and hands them to Answer; a space question that
 * comes while Holding is set is parked in Held instead of answered. Test threads only change
 * fields under Lock and, where the server must react at once, wake its poll through an eventfd.
 * The serving thread alone writes replies, and AnswerHeld sends the late ones after a Release or
 * once their deadline has passed.
 */
#include "support/held_statfs_mount.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bh::test {

namespace {

using TClock = std::chrono::steady_clock;
constexpr std::chrono::seconds kGiveUpAfter{60};

} // namespace

struct HeldStatfsMount::TServer {
    std::string Target;
    int Fuse = -1;
    int Wake = -1;
    bool Mounted = false;
    std::thread Thread;

    // Guards the flags, the block counts and Held; the two counters are atomic so that the getters
    // read them without it. It is not recursive: whoever calls AnswerStatfs must have let it go.
    std::mutex Lock;
    bool Holding = false;
    bool Releasing = false;
    bool Stopping = false;
    // 2^20 blocks of 4096 bytes are 4 GiB in all, and half of that, 2 GiB, is free until SetSpace
    // says otherwise.
    uint64_t TotalBlocks = uint64_t{1} << 20;
    uint64_t FreeBlocks = uint64_t{1} << 19;
    struct THeld {
        // The kernel's id of the request; the late reply must carry it to reach the thread that
        // asked.
        uint64_t Unique = 0;
        TClock::time_point GiveUp;
    };
    std::vector<THeld> Held;
    std::atomic<int32_t> Released{0};
    std::atomic<int32_t> GivenUp{0};

    // The kernel takes each write as one whole reply, so header and data go out in a single
    // buffer, and len counts both: a statfs answer is 16 + 80 = 96 bytes. The error is 0 or a
    // negative errno.
    void Reply(uint64_t unique, int32_t error, const void* data = nullptr, size_t size = 0) const {
        fuse_out_header header{};
        header.len = static_cast<uint32_t>(sizeof header + size);
        header.error = error;
        header.unique = unique;
        std::vector<char> bytes(sizeof header + size);
        std::memcpy(bytes.data(), &header, sizeof header);
        if (size)
            std::memcpy(bytes.data() + sizeof header, data, size);
        // A question the kernel dropped meanwhile (ENOENT) needs no answer.
        (void)!::write(Fuse, bytes.data(), bytes.size());
    }

    void AnswerStatfs(uint64_t unique) {
        fuse_statfs_out out{};
        {
            // The counts are read when the answer is sent, so a held question reports the space
            // set by the time it is let go, not that of when it was asked.
            std::lock_guard lock(Lock);
            out.st.blocks = TotalBlocks;
            out.st.bfree = FreeBlocks;
            out.st.bavail = FreeBlocks;
        }
        out.st.files = 1000;
        out.st.ffree = 900;
        out.st.bsize = kBlockSize;
        out.st.frsize = kBlockSize;
        out.st.namelen = 255;
        Reply(unique, 0, &out, sizeof out);
    }

    // A request that expects a reply must get one here or be put in Held, since its caller sleeps
    // in the kernel until then.
    void Answer(const fuse_in_header& header, const char* body) {
        switch (header.opcode) {
        case FUSE_INIT: {
            // The first request of a mount; the kernel sends no other before this answer.
            const auto* in = reinterpret_cast<const fuse_init_in*>(body);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = in->max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = 4096;
            out.time_gran = 1;
            Reply(header.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_GETATTR: {
            // The attributes' validity time stays 0, so the kernel asks again instead of caching
            // them. The node asked about is not checked: look-ups never hand one out, which leaves
            // only the root.
            fuse_attr_out out{};
            out.attr.ino = FUSE_ROOT_ID;
            out.attr.mode = S_IFDIR | 0755;
            out.attr.nlink = 2;
            out.attr.blksize = kBlockSize;
            Reply(header.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            out.fh = 1;
            Reply(header.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_STATFS: {
            std::unique_lock lock(Lock);
            if (Holding) {
                // No reply is sent, which keeps the asking thread blocked in its statfs. The
                // minute counts from here, for each question by itself.
                Held.push_back({header.unique, TClock::now() + kGiveUpAfter});
                return;
            }
            // AnswerStatfs takes the lock itself and would deadlock if it were still held here.
            lock.unlock();
            AnswerStatfs(header.unique);
            return;
        }
        case FUSE_LOOKUP:
            Reply(header.unique, -ENOENT);
            return;
        case FUSE_READDIR: // the folder is empty
        case FUSE_RELEASEDIR:
        case FUSE_ACCESS:
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_DESTROY:
            Reply(header.unique, 0);
            return;
        // The protocol has no reply to a forget. An interrupt is ignored, so a signal to the
        // asking thread does not take its question out of Held.
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return;
        default:
            Reply(header.unique, -ENOSYS);
        }
    }

    // Answers the held questions that were let go or waited too long.
    void AnswerHeld() {
        std::vector<uint64_t> released, givenUp;
        {
            std::lock_guard lock(Lock);
            const TClock::time_point now = TClock::now();
            // The ids are sorted out under the lock and answered after it. A release goes before
            // the deadline: a question past its minute still counts as released if Releasing is
            // set in the same pass.
            std::vector<THeld> still;
            for (const THeld& held : Held) {
                if (Releasing)
                    released.push_back(held.Unique);
                else if (now >= held.GiveUp)
                    givenUp.push_back(held.Unique);
                else
                    still.push_back(held);
            }
            Held = std::move(still);
            // Cleared together with the list, so one Release covers what is held at this pass and
            // later questions wait for the next.
            Releasing = false;
        }
        for (uint64_t unique : released)
            AnswerStatfs(unique);
        for (uint64_t unique : givenUp)
            AnswerStatfs(unique);
        // Counted after the replies, so a caller whose statfs has just returned may still read the
        // old number for a moment.
        Released += static_cast<int32_t>(released.size());
        GivenUp += static_cast<int32_t>(givenUp.size());
    }

    void Serve() {
        // The kernel refuses a read into a buffer smaller than its minimum.
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 256 * 1024);
        for (;;) {
            pollfd fds[2] = {{Fuse, POLLIN, 0}, {Wake, POLLIN, 0}};
            bool waiting = false;
            {
                std::lock_guard lock(Lock);
                if (Stopping)
                    return;
                waiting = !Held.empty();
            }
            // While questions are held the poll ends every 100 ms, so that a deadline is noticed
            // without any event; otherwise it sleeps until a request or a wake-up. After EINTR
            // both revents are still 0 and the loop just comes round.
            if (::poll(fds, 2, waiting ? 100 : -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN) {
                // Reading sets the eventfd back to 0; left unread, it would make every later poll
                // return at once.
                uint64_t count = 0;
                (void)!::read(Wake, &count, sizeof count);
            }
            AnswerHeld();
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            const ssize_t n = ::read(Fuse, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
                continue;
            if (n < static_cast<ssize_t>(sizeof(fuse_in_header)))
                return; // unmounted (ENODEV) or broken
            fuse_in_header header{};
            std::memcpy(&header, buffer.data(), sizeof header);
            Answer(header, buffer.data() + sizeof header);
        }
    }

    void WakeUp() const {
        // Set the flag the server is to see before calling this. Wake-ups add up in the eventfd,
        // so one sent before the poll starts is not lost.
        const uint64_t one = 1;
        (void)!::write(Wake, &one, sizeof one);
    }
};

HeldStatfsMount::HeldStatfsMount(const std::string& target) : fServer(std::make_unique<TServer>()) {
    TServer& server = *fServer;
    server.Target = target;
    server.Fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    server.Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Giving up here or at the mount leaves Mounted false and no thread running; the destructor
    // closes what was opened.
    if (server.Fuse < 0 || server.Wake < 0)
        return;
    // The root mode is octal, 40000 being a folder. Without allow_other only the mounting user
    // could reach the mount.
    const std::string options =
        "fd=" + std::to_string(server.Fuse) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("brenhavel-held", target.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return;
    server.Mounted = true;
    server.Thread = std::thread([&server] { server.Serve(); });
}

HeldStatfsMount::~HeldStatfsMount() {
    TServer& server = *fServer;
    if (server.Mounted) {
        // Whatever still waits is answered before the file system goes.
        Release();
        ::umount2(server.Target.c_str(), MNT_DETACH);
        {
            std::lock_guard lock(server.Lock);
            server.Stopping = true;
        }
        // Stopping is set before the wake-up, so the woken thread sees it. The join must come
        // before the closing below, as Serve uses both descriptors.
        server.WakeUp();
        server.Thread.join();
    }
    if (server.Fuse >= 0)
        ::close(server.Fuse);
    if (server.Wake >= 0)
        ::close(server.Wake);
}

bool HeldStatfsMount::Mounted() const {
    return fServer->Mounted;
}

void HeldStatfsMount::SetSpace(uint64_t totalBlocks, uint64_t freeBlocks) {
    std::lock_guard lock(fServer->Lock);
    fServer->TotalBlocks = totalBlocks;
    fServer->FreeBlocks = freeBlocks;
}

void HeldStatfsMount::Hold() {
    std::lock_guard lock(fServer->Lock);
    fServer->Holding = true;
}

void HeldStatfsMount::Release() {
    {
        std::lock_guard lock(fServer->Lock);
        // A release with nothing waiting is not remembered: the next question still waits.
        if (fServer->Held.empty())
            return;
        fServer->Releasing = true;
    }
    fServer->WakeUp();
}

int32_t HeldStatfsMount::GetReleased() const {
    return fServer->Released.load();
}

int32_t HeldStatfsMount::GetGivenUp() const {
    return fServer->GivenUp.load();
}

} // namespace bh::test
