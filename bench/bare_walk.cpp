// brenhavel-bench-walk: the bare parallel walk the real scan is measured
// against. It lists every folder with getdents64 and reads every entry's
// status, builds nothing, and counts as the scan counts: every name adds its
// logical size, a physical file's allocation counts once (by device and
// inode when it has several links), symbolic links and other file systems
// are never entered.

#include "platform/directory_enumerator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using namespace bh;

// Each worker fills its own totals without a lock; Run adds them up after the threads have ended.
struct TTotals {
    uint64_t Folders = 0, Files = 0, Size = 0, Allocated = 0, Errors = 0;
    void Add(const TTotals& o) {
        Folders += o.Folders;
        Files += o.Files;
        Size += o.Size;
        Allocated += o.Allocated;
        Errors += o.Errors;
    }
};

// A folder waiting to be listed: its name inside a parent that stays open
// until its last pending child has been opened.
struct TPendingFolder {
    // Null only for the root, which is already open. Sharing the descriptor lets children be
    // opened by name alone, whichever worker takes them.
    std::shared_ptr<const TUniqueFd> Parent;
    std::string Name;
};

// The physical files with several links already counted.
class TLinkRegistry {
public:
    // True for the first caller with this device and inode, false for every later one, also across
    // threads. The mixed key only picks the shard; the set compares the full pair, so a clash of
    // keys cannot merge two files.
    bool FirstSighting(uint64_t device, uint64_t inode) {
        uint64_t key = device * 0x9E3779B97F4A7C15ull ^ inode;
        // Dropping seven bits keeps runs of 128 neighbouring inodes of one device in one shard: on
        // device 0, inodes 0 to 127 use shard 0 and 128 to 255 use shard 1.
        TShard& shard = fShards[(key >> 7) % kShards];
        std::lock_guard lock(shard.Lock);
        return shard.Seen.insert({device, inode}).second;
    }

private:
    struct TKeyHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
            return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
        }
    };
    struct TShard {
        std::mutex Lock;
        std::unordered_set<std::pair<uint64_t, uint64_t>, TKeyHash> Seen;
    };
    static constexpr size_t kShards = 64;
    TShard fShards[kShards];
};

// Workers share one stack of folders, and each pushes the subfolders it finds. The walk is over
// when fPending, the folders queued or being listed, reaches zero. An object serves one Run, as
// the links it has seen are not cleared.
class TBareWalk {
public:
    TTotals Run(std::shared_ptr<const TUniqueFd> root, unsigned threads) {
        // Counts the root before any worker starts; with 0 the workers could take the walk for
        // finished.
        fPending = 1;
        std::vector<std::thread> workers;
        std::vector<TTotals> totals(threads);
        // The root is listed first, by the first worker.
        fStack.push_back({nullptr, {}});
        // Set before the threads start and not changed afterwards, so List reads it without the
        // lock.
        fRoot = std::move(root);
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back([this, &totals, i] { Work(totals[i]); });
        for (auto& worker : workers)
            worker.join();
        TTotals sum;
        for (const TTotals& t : totals)
            sum.Add(t);
        return sum;
    }

private:
    void Work(TTotals& totals) {
        TDirectoryEnumerator enumerator;
        std::vector<TPendingFolder> found;
        for (;;) {
            TPendingFolder item;
            {
                std::unique_lock lock(fLock);
                // An empty stack alone is not the end: another worker may still be listing a
                // folder and about to push its children.
                fWake.wait(lock, [&] { return !fStack.empty() || fPending == 0; });
                if (fStack.empty())
                    return;
                // Taking the newest folder goes deep first, which keeps the stack, and the parents
                // it holds open, smaller than going level by level.
                item = std::move(fStack.back());
                fStack.pop_back();
            }
            found.clear();
            List(item, enumerator, totals, found);
            std::lock_guard lock(fLock);
            // The new folders are counted and pushed, and the finished one taken off, under one
            // lock, so no worker can see zero while children remain. A root with 3 subfolders goes
            // from 1 to 1 + 3 - 1 = 3.
            fPending += found.size();
            --fPending;
            for (auto& folder : found)
                fStack.push_back(std::move(folder));
            // The waiting workers must be woken here too, or they would sleep forever and Run
            // would hang in join.
            if (fPending == 0)
                fWake.notify_all();
            else if (!found.empty())
                fWake.notify_all();
        }
    }

    void List(const TPendingFolder& item, TDirectoryEnumerator& enumerator, TTotals& totals,
              std::vector<TPendingFolder>& found) {
        std::shared_ptr<const TUniqueFd> folder = fRoot;
        if (item.Parent) {
            auto fd = std::make_shared<TUniqueFd>();
            // The folder itself was counted when its parent was listed; a failure here adds one
            // error and leaves out what is below it.
            if (OpenDirectoryAt(item.Parent->Get(), item.Name.c_str(), *fd) != ERROR_SUCCESS) {
                ++totals.Errors;
                return;
            }
            folder = std::move(fd);
        }
        if (enumerator.List(folder->Get()) != ERROR_SUCCESS)
            ++totals.Errors;
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            if (entry.StatError != ERROR_SUCCESS)
                ++totals.Errors;
            const TFileStatus& s = entry.Status;
            if (s.Kind == fkDirectory) {
                // Folders are counted as entries of their parent, so the root is not in the total.
                // A mount point is counted but not entered.
                ++totals.Folders;
                if (entry.StatError == ERROR_SUCCESS && !entry.IsMountPoint)
                    found.push_back({folder, std::string(entry.Name)});
                continue;
            }
            // Everything that is not a directory counts as a file, symbolic links included.
            ++totals.Files;
            totals.Size += s.Size;
            // A file of 100 bytes with 4,096 allocated and three names inside the tree adds 300 to
            // Size but 4,096 to Allocated. Files with one link skip the registry and its lock.
            if (s.LinkCount <= 1 || fLinks.FirstSighting(s.Device, s.Inode))
                totals.Allocated += s.AllocatedSize;
        }
    }

    std::shared_ptr<const TUniqueFd> fRoot;
    std::mutex fLock;
    std::condition_variable fWake;
    std::vector<TPendingFolder> fStack;
    size_t fPending = 0;
    TLinkRegistry fLinks;
};

} // namespace

int main(int argc, char** argv) {
    unsigned threads = 8;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Zero threads stands for a bad command line; strtoul also gives 0 when the text has no
        // digits, so that ends in the usage message too.
        if (arg == "--threads" && i + 1 < argc)
            threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (path.empty() && !arg.empty() && arg[0] != '-')
            path = arg;
        else
            threads = 0;
    }
    if (path.empty() || threads == 0) {
        std::fprintf(stderr, "usage: brenhavel-bench-walk [--threads N] PATH\n");
        return 2;
    }
    // Queued folders keep their parents open, so a wide tree can need many descriptors at once.
    RaiseOpenFileLimit();
    // The time includes opening the root and starting and joining the threads.
    auto started = std::chrono::steady_clock::now();
    auto root = std::make_shared<TUniqueFd>();
    if (DWORD e = OpenDirectory(path, *root)) {
        std::fprintf(stderr, "brenhavel-bench-walk: %s: %s\n", path.c_str(), SysErrorMessage(e).c_str());
        return 1;
    }
    TTotals totals = TBareWalk().Run(root, threads);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("folders=%llu files=%llu size=%llu allocated=%llu errors=%llu seconds=%.3f\n",
                static_cast<unsigned long long>(totals.Folders),
                static_cast<unsigned long long>(totals.Files), static_cast<unsigned long long>(totals.Size),
                static_cast<unsigned long long>(totals.Allocated),
                static_cast<unsigned long long>(totals.Errors), seconds);
    return 0;
}
