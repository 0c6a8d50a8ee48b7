/*
 * Mounts a small file tree kept in memory and answers the kernel's FUSE requests for it from a
 * thread of its own, so that a test can make file access hang, fail or show chosen free space.
 * Serve reads each request and either keeps it in Waiting, through Holds, or answers it. The
 * test's calls change the shared state under Lock and, where waiting requests are concerned, wake
 * the thread through an eventfd. Files have sizes but no stored content, and removing entries is
 * the only change to the tree that a request can make.
 */
#include "support/fuse_test_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh::test {

namespace {

using TClock = std::chrono::steady_clock;
// Limits how long a request is held, so a test that never lets it go does not hang for good.
constexpr std::chrono::seconds kGiveUpAfter{60};
// A fixed moment long past: the tree's comparisons see nothing changed.
constexpr uint64_t kEntryTime = 1'600'000'000;

// Tells the test's own requests from those of other processes that happen to look at the mount;
// only the former are held or answered with a set error.
bool IsThreadOfThisProcess(int tid) {
    return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

// One entry of the tree. Nodes link upwards only, by the parent's id, so children are found by
// searching the whole map.
struct TNode {
    uint64_t Parent = 0;
    std::string Name;
    bool Folder = false;
    uint64_t Size = 0;
    uint64_t Time = kEntryTime;
};

} // namespace

// The state shared by the test's threads and the serving thread. Lock guards the fields below it
// except the two atomic counters; those above it are set before the thread starts and are read
// without it.
struct FuseTestServer::TServer {
    std::string Target;
    int AnsweredThread = 0;
    int Fuse = -1;
    int Wake = -1;
    bool Mounted = false;
    std::thread Thread;

    mutable std::mutex Lock;
    std::map<uint64_t, TNode> Nodes;
    uint64_t NextNode = FUSE_ROOT_ID + 1;
    TFuseWaits Waits = TFuseWaits::fwNothing;
    // Answers every request of this process with -Error; 0: none.
    int Error = 0;
    // What opening a file and writing are answered with; 0: a file opens, writing is EROFS.
    int Refusal = 0;
    bool Releasing = false;
    bool Stopping = false;
    uint64_t TotalBlocks = uint64_t{1} << 20;
    uint64_t FreeBlocks = uint64_t{1} << 19;
    struct TWaiting {
        std::vector<char> Request;
        TClock::time_point GiveUp;
    };
    std::vector<TWaiting> Waiting;
    std::vector<int> Askers;
    int32_t AnsweredThreadRequests = 0;
    std::atomic<int32_t> Released{0};
    std::atomic<int32_t> GivenUp{0};

    // Adds a path with its missing parents. "a/b.txt" of size 10 in an empty tree makes folder "a"
    // as node 2 and file "b.txt" as node 3, since the root is node 1. A trailing "/" makes the
    // last entry a folder, and an entry that exists is kept as it is.
    void Add(const std::string& path, uint64_t size) {
        uint64_t parent = FUSE_ROOT_ID;
        size_t start = 0;
        while (start < path.size()) {
            const size_t slash = path.find('/', start);
            const bool last = slash == std::string::npos;
            const std::string name = path.substr(start, last ? std::string::npos : slash - start);
            start = last ? path.size() : slash + 1;
            if (name.empty())
                continue;
            const bool folder = !last || path.back() == '/';
            uint64_t found = Child(parent, name);
            if (!found) {
                found = NextNode++;
                Nodes[found] = {.Parent = parent, .Name = name, .Folder = folder, .Size = folder ? 0 : size};
            }
            parent = found;
        }
    }

    // Returns 0 for no such child, which no entry uses as its id.
    uint64_t Child(uint64_t parent, const std::string& name) const {
        for (const auto& [id, node] : Nodes)
            if (node.Parent == parent && node.Name == name && id != FUSE_ROOT_ID)
                return id;
        return 0;
    }

    fuse_attr AttrOf(uint64_t id) const {
        const TNode& node = Nodes.at(id);
        fuse_attr attr{};
        attr.ino = id;
        attr.size = node.Size;
        // Rounded up to units of 512 bytes: a size of 1 gives 1 block, 513 gives 2.
        attr.blocks = (node.Size + 511) / 512;
        attr.atime = attr.mtime = attr.ctime = node.Time;
        attr.mode = node.Folder ? S_IFDIR | 0755 : S_IFREG | 0644;
        attr.nlink = node.Folder ? 2 : 1;
        attr.blksize = kBlockSize;
        return attr;
    }

    void Reply(uint64_t unique, int32_t error, const void* data = nullptr, size_t size = 0) const {
        fuse_out_header header{};
        header.len = static_cast<uint32_t>(sizeof header + size);
        header.error = error;
        header.unique = unique;
        // Header and data go out in one write, because the kernel takes each write to the device
        // as one whole reply.
        std::vector<char> bytes(sizeof header + size);
        std::memcpy(bytes.data(), &header, sizeof header);
        if (size)
            std::memcpy(bytes.data() + sizeof header, data, size);
        // A request the kernel dropped meanwhile (ENOENT) needs no answer.
        (void)!::write(Fuse, bytes.data(), bytes.size());
    }
    template <typename T> void Reply(uint64_t unique, const T& out) const {
        Reply(unique, 0, &out, sizeof out);
    }

    void AnswerInit(const fuse_in_header& header, const char* body) {
        fuse_init_in in{};
        // The kernel's structure may be shorter or longer than the one compiled in; only the
        // common part is copied and the rest stays zero.
        std::memcpy(&in, body, std::min(sizeof in, header.len - sizeof header));
        // The flags stay zero, so optional features are not agreed on and the kernel lists folders
        // with plain READDIR requests.
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = in.max_readahead;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = 4096;
        out.time_gran = 1;
        Reply(header.unique, out);
    }

    // Every request but the start; the lock is held.
    void Answer(const fuse_in_header& header, const char* body) {
        const uint64_t unique = header.unique;
        auto known = Nodes.find(header.nodeid);
        // STATFS is about the file system and needs no node. For the other requests this check
        // makes the later uses of known and AttrOf valid.
        if (known == Nodes.end() && header.opcode != FUSE_STATFS) {
            Reply(unique, -ENOENT);
            return;
        }
        switch (header.opcode) {
        case FUSE_LOOKUP: {
            const uint64_t id = Child(header.nodeid, body);
            if (!id) {
                Reply(unique, -ENOENT);
                return;
            }
            // The validity times stay zero, so the kernel does not rely on a cached name or
            // attributes and asks again at the next access.
            fuse_entry_out out{};
            out.nodeid = id;
            out.generation = 1;
            out.attr = AttrOf(id);
            Reply(unique, out);
            return;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr = AttrOf(header.nodeid);
            Reply(unique, out);
            return;
        }
        case FUSE_OPEN:
            // Only opening a file can be refused; folders enter at the next label and still open.
            if (Refusal != 0) {
                Reply(unique, -Refusal);
                return;
            }
            [[fallthrough]];
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            // The handle merely repeats the node id; reads find their node through the request's
            // header.
            out.fh = header.nodeid;
            Reply(unique, out);
            return;
        }
        case FUSE_READ: {
            fuse_read_in in{};
            std::memcpy(&in, body, sizeof in);
            const uint64_t size = known->second.Size;
            // Clamps the range to the file: with size 10, a read of 4096 bytes at offset 8 gives 2
            // bytes, and one at offset 20 gives none, which means end of file.
            const uint64_t from = std::min<uint64_t>(in.offset, size);
            const std::string bytes(std::min<uint64_t>(in.size, size - from), 'x');
            Reply(unique, 0, bytes.data(), bytes.size());
            return;
        }
        case FUSE_READDIR: {
            fuse_read_in in{};
            std::memcpy(&in, body, sizeof in);
            std::vector<char> out;
            uint64_t index = 0;
            for (const auto& [id, node] : Nodes) {
                if (node.Parent != header.nodeid || id == FUSE_ROOT_ID)
                    continue;
                // The offset is the number of children already delivered. If two of three fit,
                // they carry the offsets 1 and 2; the next request comes with 2, skips both and
                // gets the third. An empty reply ends the listing.
                if (index++ < in.offset)
                    continue;
                // Each record is padded to a multiple of 8 bytes, and the zero-filled vector
                // supplies the padding. A record that no longer fits is left whole for the next
                // request.
                const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + node.Name.size());
                if (out.size() + size > in.size)
                    break;
                std::vector<char> entry(size);
                fuse_dirent dirent{};
                dirent.ino = id;
                dirent.off = index;
                dirent.namelen = static_cast<uint32_t>(node.Name.size());
                dirent.type = node.Folder ? DT_DIR : DT_REG;
                std::memcpy(entry.data(), &dirent, FUSE_NAME_OFFSET);
                std::memcpy(entry.data() + FUSE_NAME_OFFSET, node.Name.data(), node.Name.size());
                out.insert(out.end(), entry.begin(), entry.end());
            }
            Reply(unique, 0, out.data(), out.size());
            return;
        }
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            out.st.blocks = TotalBlocks;
            out.st.bfree = FreeBlocks;
            out.st.bavail = FreeBlocks;
            out.st.files = 1000;
            out.st.ffree = 900;
            out.st.bsize = kBlockSize;
            out.st.frsize = kBlockSize;
            out.st.namelen = 255;
            Reply(unique, out);
            return;
        }
        case FUSE_UNLINK:
        case FUSE_RMDIR: {
            const uint64_t id = Child(header.nodeid, body);
            if (!id) {
                Reply(unique, -ENOENT);
                return;
            }
            const bool folder = Nodes[id].Folder;
            // The kind must match the call, as on a real file system: unlink on a folder gives
            // EISDIR, rmdir on a file ENOTDIR.
            if (folder != (header.opcode == FUSE_RMDIR)) {
                Reply(unique, folder ? -EISDIR : -ENOTDIR);
                return;
            }
            for (const auto& [child, node] : Nodes)
                if (node.Parent == id && child != FUSE_ROOT_ID) {
                    Reply(unique, -ENOTEMPTY);
                    return;
                }
            Nodes.erase(id);
            // Erasing another node leaves this map iterator valid. The parent gets the present
            // time, so its folder shows as changed, unlike the fixed time it began with.
            known->second.Time = static_cast<uint64_t>(::time(nullptr));
            Reply(unique, 0);
            return;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
        case FUSE_ACCESS:
        case FUSE_DESTROY:
            Reply(unique, 0);
            return;
        case FUSE_MKDIR:
        case FUSE_MKNOD:
        case FUSE_CREATE:
        case FUSE_RENAME:
        case FUSE_RENAME2:
        case FUSE_SETATTR:
        case FUSE_LINK:
        case FUSE_SYMLINK:
        case FUSE_WRITE:
        case FUSE_SETXATTR:
        case FUSE_REMOVEXATTR:
        case FUSE_FALLOCATE:
            // A changing request fails in any case; the test chooses only the error, with a
            // read-only file system as the default.
            Reply(unique, Refusal != 0 ? -Refusal : -EROFS);
            return;
        default:
            Reply(unique, -ENOSYS);
        }
    }

    // A look-up of a name that is not there, or a creation; the lock is held.
    bool IsOfNewName(const fuse_in_header& header, const std::vector<char>& request) const {
        switch (header.opcode) {
        case FUSE_LOOKUP:
            // The name in the request ends with a zero byte; the length limit keeps the search
            // within the bytes that were read.
            return !Child(header.nodeid, std::string(request.data() + sizeof header,
                                                     ::strnlen(request.data() + sizeof header,
                                                               request.size() - sizeof header)));
        case FUSE_CREATE:
        case FUSE_MKNOD:
        case FUSE_MKDIR:
        case FUSE_SYMLINK:
        case FUSE_LINK:
            return true;
        default:
            return false;
        }
    }

    static bool IsOfListing(const fuse_in_header& header) {
        return header.opcode == FUSE_OPENDIR || header.opcode == FUSE_READDIR ||
               header.opcode == FUSE_READDIRPLUS;
    }

    // Whether the request waits (then it was kept); the lock is held.
    bool Holds(const fuse_in_header& header, const std::vector<char>& request) {
        // Each mode named here lets other kinds of request pass; a mode not named here holds every
        // kind.
        if (Waits == TFuseWaits::fwNothing ||
            (Waits == TFuseWaits::fwStatfs && header.opcode != FUSE_STATFS) ||
            (Waits == TFuseWaits::fwNewNames && !IsOfNewName(header, request)) ||
            (Waits == TFuseWaits::fwListings && !IsOfListing(header)))
            return false;
        const int asker = static_cast<int>(header.pid);
        if (!IsThreadOfThisProcess(asker))
            return false;
        // Noted before the exemption below, so the list includes the answered thread as well, each
        // thread once.
        if (std::find(Askers.begin(), Askers.end(), asker) == Askers.end())
            Askers.push_back(asker);
        // This thread is never made to wait, only counted, so a test can see whether it touched
        // the mount.
        if (asker == AnsweredThread) {
            ++AnsweredThreadRequests;
            return false;
        }
        // The request is copied because the read buffer is used again for the next one.
        Waiting.push_back({request, TClock::now() + kGiveUpAfter});
        return true;
    }

    // Answers the waiting requests that were let go or waited too long.
    void AnswerWaiting() {
        std::lock_guard lock(Lock);
        const TClock::time_point now = TClock::now();
        std::vector<TWaiting> still;
        for (TWaiting& waiting : Waiting) {
            // Turning holding off lets everything go, also requests kept under an earlier mode.
            const bool release = Releasing || Waits == TFuseWaits::fwNothing;
            if (!release && now < waiting.GiveUp) {
                still.push_back(std::move(waiting));
                continue;
            }
            fuse_in_header header{};
            std::memcpy(&header, waiting.Request.data(), sizeof header);
            Answer(header, waiting.Request.data() + sizeof header);
            ++(release ? Released : GivenUp);
        }
        Waiting = std::move(still);
        // A release works once: requests held after this pass wait again.
        Releasing = false;
    }

    void Serve() {
        // The kernel rejects reads into a buffer smaller than FUSE_MIN_READ_BUFFER.
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 1024 * 1024);
        for (;;) {
            pollfd fds[2] = {{Fuse, POLLIN, 0}, {Wake, POLLIN, 0}};
            bool waiting = false;
            {
                // Looked at before each poll. A stop set just after this still ends the poll,
                // since the eventfd keeps its count until it is read.
                std::lock_guard lock(Lock);
                if (Stopping)
                    return;
                waiting = !Waiting.empty();
            }
            // While requests wait, their time to give up is looked at now and then.
            if (::poll(fds, 2, waiting ? 100 : -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN) {
                // Reading resets the count; otherwise poll would return at once on every turn.
                uint64_t count = 0;
                (void)!::read(Wake, &count, sizeof count);
            }
            AnswerWaiting();
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            const ssize_t n = ::read(Fuse, buffer.data(), buffer.size());
            // ENOENT means that the request was withdrawn before it could be read, so the thread
            // goes on with the next.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
                continue;
            if (n < static_cast<ssize_t>(sizeof(fuse_in_header)))
                return; // unmounted (ENODEV) or broken
            fuse_in_header header{};
            std::memcpy(&header, buffer.data(), sizeof header);
            const char* body = buffer.data() + sizeof header;
            // INIT is answered at once, whatever is being held, because the mount is unusable
            // until then. The two forget requests take no reply by protocol. An interrupt is
            // ignored, so a held request stays held.
            switch (header.opcode) {
            case FUSE_INIT:
                AnswerInit(header, body);
                continue;
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT:
                continue;
            default:
                break;
            }
            // Held until the reply is written, so a test's change of state falls between two
            // requests and never into the middle of one.
            std::lock_guard lock(Lock);
            if (Holds(header, std::vector<char>(buffer.data(), buffer.data() + n)))
                continue;
            if (Error != 0 && IsThreadOfThisProcess(static_cast<int>(header.pid)))
                Reply(header.unique, -Error);
            else
                Answer(header, body);
        }
    }

    void WakeUp() const {
        const uint64_t one = 1;
        (void)!::write(Wake, &one, sizeof one);
    }
};

FuseTestServer::FuseTestServer(const std::string& target, TFuseTestServerOptions options)
    : fServer(std::make_unique<TServer>()) {
    TServer& server = *fServer;
    server.Target = target;
    server.AnsweredThread = options.AnsweredThread;
    // The tree is filled before the thread exists and so needs no lock.
    server.Nodes[FUSE_ROOT_ID] = {.Parent = 0, .Name = "", .Folder = true};
    for (const auto& [path, size] : options.Files)
        server.Add(path, size);
    server.Fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    server.Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On failure the object stays usable but unmounted: Mounted() is false, and the destructor
    // closes whatever was opened.
    if (server.Fuse < 0 || server.Wake < 0)
        return;
    // rootmode is octal and marks the root as a folder. Without allow_other only the mounting user
    // could reach the files.
    const std::string mountOptions =
        "fd=" + std::to_string(server.Fuse) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("brenhavel-test", target.c_str(), "fuse.brenhavel-test", MS_NOSUID | MS_NODEV,
                mountOptions.c_str()) != 0)
        return;
    server.Mounted = true;
    // The reference stays valid because the unique_ptr keeps the state at a fixed address until
    // the destructor has joined the thread.
    server.Thread = std::thread([&server] { server.Serve(); });
}

FuseTestServer::~FuseTestServer() {
    TServer& server = *fServer;
    // The thread keeps serving during the unmount, which may itself cause requests. It is told to
    // stop only afterwards, and joined before its descriptors are closed.
    if (server.Mounted) {
        // Whatever still waits is answered before the file system goes.
        Hold(TFuseWaits::fwNothing);
        ::umount2(server.Target.c_str(), MNT_DETACH);
        {
            std::lock_guard lock(server.Lock);
            server.Stopping = true;
        }
        server.WakeUp();
        server.Thread.join();
    }
    if (server.Fuse >= 0)
        ::close(server.Fuse);
    if (server.Wake >= 0)
        ::close(server.Wake);
}

bool FuseTestServer::Mounted() const {
    return fServer->Mounted;
}

void FuseTestServer::SetSpace(uint64_t totalBlocks, uint64_t freeBlocks) {
    // Both numbers change under one lock, so a STATFS reply never mixes old and new ones.
    std::lock_guard lock(fServer->Lock);
    fServer->TotalBlocks = totalBlocks;
    fServer->FreeBlocks = freeBlocks;
}

// Sets what is held from now on. Changing from one holding mode to another does not free requests
// that already wait; fwNothing does.
void FuseTestServer::Hold(TFuseWaits waits) {
    {
        std::lock_guard lock(fServer->Lock);
        fServer->Waits = waits;
    }
    fServer->WakeUp();
}

void FuseTestServer::Release() {
    {
        std::lock_guard lock(fServer->Lock);
        // With nothing waiting the flag stays unset; left set, it could let a request go that
        // arrives only later.
        if (fServer->Waiting.empty())
            return;
        fServer->Releasing = true;
    }
    fServer->WakeUp();
}

void FuseTestServer::RefuseFiles(int error) {
    std::lock_guard lock(fServer->Lock);
    // A positive errno value, negated in the reply; 0 ends the refusal.
    fServer->Refusal = error;
}

void FuseTestServer::AnswerWithError(int error) {
    std::lock_guard lock(fServer->Lock);
    fServer->Error = error;
}

std::vector<int> FuseTestServer::Askers() const {
    std::lock_guard lock(fServer->Lock);
    return fServer->Askers;
}

int32_t FuseTestServer::GetAnsweredThreadRequests() const {
    std::lock_guard lock(fServer->Lock);
    return fServer->AnsweredThreadRequests;
}

int32_t FuseTestServer::GetReleased() const {
    return fServer->Released.load();
}

int32_t FuseTestServer::GetGivenUp() const {
    return fServer->GivenUp.load();
}

// Walks the served tree directly, without a request to the mount, so it works while requests are
// held. Empty parts are skipped: "a//b" equals "a/b", and an empty path is the root, which exists.
bool FuseTestServer::Exists(const std::string& path) const {
    std::lock_guard lock(fServer->Lock);
    uint64_t node = FUSE_ROOT_ID;
    size_t start = 0;
    while (node && start < path.size()) {
        const size_t slash = path.find('/', start);
        const std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? path.size() : slash + 1;
        if (!name.empty())
            node = fServer->Child(node, name);
    }
    return node != 0;
}

// Counts the requests held at this moment, so a test can wait until a thread is really stuck
// before it goes on.
int32_t FuseTestServer::GetWaiting() const {
    std::lock_guard lock(fServer->Lock);
    return static_cast<int32_t>(fServer->Waiting.size());
}

} // namespace bh::test
