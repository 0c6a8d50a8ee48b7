// Memory and insertion speed of the scan tree: 1,000,000 files with names of
// about 20 characters in 50,000 folders (root / 50 / 1000 / 20 files).
//
//   scan_tree_bench            memory per file, then insertion rates for 1-8 threads
//
// Memory is the growth of the resident set while the first tree is built,
// divided by the number of files; it is measured first, in a fresh process.

#include "platform/find_data.h"
#include "platform/process_memory.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

constexpr int kTopFolders = 50;
constexpr int kFoldersPerTop = 1000;
constexpr int kFilesPerFolder = 20;
// The cast on the first factor makes the whole product 64-bit: 50 * 1000 * 20 = 1,000,000, the
// count InsertFiles expects at the root.
constexpr int64_t kFiles = int64_t{kTopFolders} * kFoldersPerTop * kFilesPerFolder;

enum class TMode { Plain, BatchedLocked };

// Leaves holds plain pointers into the tree under Root, so they may be followed only while Root is
// alive.
struct TTree {
    std::unique_ptr<TIndexedRootFolder> Root;
    std::vector<TIndexedFolder*> Leaves;
};

// MakeFolders casts the children made from this data to TIndexedFolder unchecked, so the directory
// attribute has to stay.
TFindData FolderData(const std::string& name) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    return data;
}

// Builds the folders on the calling thread, outside any insertion timing. Leaf f of top folder t
// lands at index t * 1000 + f, so t = 2, f = 5 gives 2005.
TTree MakeFolders() {
    TTree tree;
    tree.Root = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = "/bench", .SerialNumber = 1});
    char name[32];
    for (int t = 0; t < kTopFolders; ++t) {
        std::snprintf(name, sizeof name, "top_folder_%03d", t);
        auto* top = static_cast<TIndexedFolder*>(tree.Root->AddChild(FolderData(name), -1));
        for (int f = 0; f < kFoldersPerTop; ++f) {
            std::snprintf(name, sizeof name, "folder_%05d_x", f);
            tree.Leaves.push_back(static_cast<TIndexedFolder*>(top->AddChild(FolderData(name), -1)));
        }
    }
    return tree;
}

// Each thread takes whole folders, as the enumeration lists them.
double InsertFiles(TTree& tree, int threads, TMode mode) {
    // Shared by the workers: fetch_add gives each index to one thread, so no two threads fill the
    // same folder. Relaxed order is enough, since the leaves are complete before the threads
    // start.
    std::atomic<size_t> next{0};
    auto worker = [&] {
        TFindData data;
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        data.cFileName.reserve(32);
        char name[32];
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < tree.Leaves.size();) {
            TIndexedFolder* folder = tree.Leaves[i];
            TPendingFolderSums pending; // the listing's record of the folder
            for (int k = 0; k < kFilesPerFolder; ++k) {
                // Sizes vary but repeat from run to run: i = 1, k = 5 gives 31 + 4885 = 4916
                // bytes, rounded up below to two 4096-byte blocks, 8192. Size 0 stays 0.
                const int size = static_cast<int>((i * 31 + k * 977) % 100000);
                std::snprintf(name, sizeof name, "item_%07zu_data.bin", i * kFilesPerFolder + k);
                data.cFileName.assign(name);
                data.SetFileSize(size);
                data.AllocationSize = (size + 4095) / 4096 * 4096;
                if (mode == TMode::Plain) {
                    folder->AddChild(data, -1);
                } else {
                    // Locked and unlocked for each file, so the measured rate includes 20 lock
                    // rounds per folder.
                    folder->Protect();
                    folder->AddChildBatched(data, pending,
                                            {.AuthoritativeAllocatedSize = data.AllocationSize});
                    folder->Unprotect();
                }
            }
            // Sums still held in pending must go up before it leaves scope, or the root's count
            // checked below would fall short.
            if (mode == TMode::BatchedLocked)
                PropagatePendingTotals(folder, pending); // the folder's listing ends
        }
    };
    // The span covers starting and joining the threads as well as the insertions.
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works too: 8 threads means 7 in the pool, and 1
    // means none.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Read after the joins, when no worker is still adding; a wrong count ends the program, as its
    // time would mean nothing.
    if (tree.Root->GetTotalFileNumber() != kFiles) {
        std::fprintf(stderr, "wrong file count %lld\n",
                     static_cast<long long>(tree.Root->GetTotalFileNumber()));
        std::exit(1);
    }
    return seconds;
}

void MeasureMemory() {
    // Taken before the folders exist, so their memory is spread over the files in the per-file
    // figure.
    const uint64_t before = GetProcessResidentBytes();
    TTree tree = MakeFolders();
    // hardware_concurrency may return 0, which becomes 1 thread; 16 becomes 8.
    InsertFiles(tree, static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))),
                TMode::Plain);
    const uint64_t after = GetProcessResidentBytes();
    const double perFile = static_cast<double>(after - before) / static_cast<double>(kFiles);
    std::printf("Memory: %lld files in %zu folders: resident growth %.1f MiB, %.1f bytes per file "
                "(arena %.1f MiB)\n",
                static_cast<long long>(kFiles), tree.Leaves.size() + kTopFolders,
                static_cast<double>(after - before) / (1 << 20), perFile,
                static_cast<double>(tree.Root->GetArena().GetReservedBytes()) / (1 << 20));
    const auto start = Clock::now();
    // Leaves dangles from here on, so its size is printed above.
    tree.Root.reset();
    std::printf("Freeing the tree: %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

void MeasureRates(TMode mode, const char* title) {
    std::printf("\n%s: best of 7 runs, files per second\n", title);
    double single = 0;
    // 1 must stay first: its rate is the divisor for every ratio printed.
    for (int threads : {1, 2, 4, 8}) {
        double best = 1e9;
        for (int run = 0; run < 7; ++run) {
            // Each run needs an empty tree, because files left from an earlier run would break the
            // count check.
            TTree tree = MakeFolders();
            best = std::min(best, InsertFiles(tree, threads, mode));
        }
        const double rate = static_cast<double>(kFiles) / best;
        if (threads == 1)
            single = rate;
        std::printf("  %d thread%s: %6.1f ms, %5.2f M files/s, %.2fx one thread\n", threads,
                    threads == 1 ? " " : "s", best * 1000, rate / 1e6, rate / single);
    }
}

} // namespace

int main() {
    // Must precede the rate runs, whose freed memory could be reused and hide part of the growth.
    MeasureMemory();
    MeasureRates(TMode::Plain, "AddChild (enumeration: every change reaches the ancestors at once)");
    MeasureRates(TMode::BatchedLocked,
                 "AddChildBatched under the folder's lock, sums propagated per 128 files and "
                 "at the end of each folder");
    return 0;
}
