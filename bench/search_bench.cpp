// Speed of the duplicate search by content and of the content search, on
// files generated below /tmp (removed afterwards), read warm from the cache.
//
//   search_bench            both
//   search_bench dup        duplicates only
//   search_bench content    content search only
//   search_bench dup-calls N [F] [spread]   N duplicate searches over 1,000 small files in F folders (10)
//
// System calls per file opened by the duplicate search: the difference of
//   strace -c -f search_bench dup-calls 5   and   strace -c -f search_bench dup-calls 0
// divided by 5,000 (1,000 files spread over the folders, all of one size and
// each different in its one chunk: every file opened once and read once).
// With "spread" the 1,000 files are 250 groups of four identical copies, one
// size per group, each copy in another folder (the usual layout of copies):
// the opens of one group switch folders, and a folder's files belong to many
// groups. Every file is still opened once and read once.
//
// Duplicates: 100,000 files in 100 folders; 90,000 have sizes of their own
// (sparse, never to be opened), 10,000 share a size in groups of four:
// half the groups identical, a quarter differing in the first chunk, a
// quarter two identical and two differing in the second chunk. The counters
// show what was opened and read against the least that must be read.
// Content search: 1,024 files of 1 MiB of text without the text looked for.

#include "foundation/silent_progress_callback.h"
#include "platform/find_data.h"
#include "scan/file_chunk_hasher.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace bh;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

// A folder below /tmp, removed with everything in it when the object goes.
class TBenchFolder {
public:
    TBenchFolder() {
        std::string pattern = "/tmp/bh-search-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        fPath = pattern;
    }
    ~TBenchFolder() {
        std::error_code ec;
        fs::remove_all(fPath, ec);
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

TFindData FolderData(const std::string& name) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    return data;
}

// Writes the file and adds its entry to the tree.
void AddFile(TIndexedFolder* folder, const std::string& name, const std::string& bytes,
             int64_t sparseSize = -1) {
    const std::string path = folder->GetFullPath() + "/" + name;
    if (sparseSize >= 0) {
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, static_cast<uintmax_t>(sparseSize));
    } else {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    data.SetFileSize(sparseSize >= 0 ? sparseSize : static_cast<int64_t>(bytes.size()));
    data.AllocationSize = sparseSize >= 0 ? 0 : static_cast<int64_t>(bytes.size());
    folder->AddChild(data, -1);
}

std::vector<TIndexedFolder*> MakeFolders(TIndexedRootFolder* root, int count) {
    std::vector<TIndexedFolder*> folders;
    for (int i = 0; i < count; ++i) {
        const std::string name = "folder_" + std::to_string(i);
        fs::create_directory(root->GetFullPath() + "/" + name);
        folders.push_back(static_cast<TIndexedFolder*>(root->AddChild(FolderData(name), -1)));
    }
    return folders;
}

std::string RandomBytes(std::mt19937_64& random, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = random();
        std::copy_n(reinterpret_cast<const char*>(&v), 8, &bytes[i]);
    }
    return bytes;
}

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (8 cores)\n", when, load[0], load[1], load[2]);
}

void BenchDuplicates() {
    TBenchFolder disk;
    auto root = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = disk.Path(), .SerialNumber = 1});
    std::vector<TIndexedFolder*> folders = MakeFolders(root.get(), 100);
    std::mt19937_64 random(42);
    constexpr int kGroups = 2500, kUniqueFiles = 90000;
    int64_t sharedBytes = 0, mustRead = 0;
    const auto start = Clock::now();
    int next = 0;
    auto folder = [&] { return folders[next++ % folders.size()]; };
    for (int g = 0; g < kGroups; ++g) {
        const int64_t size = 150 * 1024 + int64_t{g} * 64 + 1;
        const std::string base = RandomBytes(random, static_cast<size_t>(size));
        for (int k = 0; k < 4; ++k) {
            std::string bytes = base;
            int64_t needed = size;
            if (g % 4 == 1) { // all four differ in the first chunk
                bytes[100] = static_cast<char>(k);
                needed = std::min(size, kFirstChunkSize);
            } else if (g % 4 == 3 && k >= 2) { // two differ in the second chunk
                bytes[kFirstChunkSize + 10] = static_cast<char>(k);
            }
            AddFile(folder(), "dup_" + std::to_string(g) + "_" + std::to_string(k) + ".bin", bytes);
            sharedBytes += size;
            mustRead += needed;
        }
    }
    for (int i = 0; i < kUniqueFiles; ++i)
        AddFile(folder(), "unique_" + std::to_string(i) + ".bin", {}, i + 1);
    std::printf("duplicates: 100,000 files written in %.1f s; 10,000 share sizes (%.2f GB)\n",
                std::chrono::duration<double>(Clock::now() - start).count(), sharedBytes / 1e9);

    double best = 1e9;
    for (int run = 0; run <= kRuns; ++run) { // run 0 warms the cache
        TChunkReadCounters counters;
        int32_t skipped = 0;
        const auto t0 = Clock::now();
        auto sets = root->FindDuplicates({dmContent}, "", std::make_shared<TSilentProgressCallback>(),
                                         skipped, &counters);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (run > 0)
            best = std::min(best, seconds);
        std::printf("  run %d: %.3f s, %zu sets, %lld files opened, %.3f GB read (least possible %.3f GB), "
                    "%.2f GB/s\n",
                    run, seconds, sets.size(), static_cast<long long>(counters.FilesOpened.load()),
                    counters.BytesRead.load() / 1e9, mustRead / 1e9,
                    counters.BytesRead.load() / 1e9 / seconds);
    }
    std::printf("duplicates by content, best of %d warm: %.3f s, %.2f GB/s hashed\n", kRuns, best,
                mustRead / 1e9 / best);
}

void DuplicateSearchCalls(int runs, int folderCount, bool spread) {
    TBenchFolder disk;
    auto root = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = disk.Path(), .SerialNumber = 1});
    std::vector<TIndexedFolder*> folders = MakeFolders(root.get(), folderCount);
    for (int i = 0; i < 1000; ++i) {
        if (spread) {
            // Copy i % 4 of group i / 4: 64 bytes and more, one size per group.
            const int group = i / 4;
            std::string bytes(static_cast<size_t>(64 + group), 'd');
            std::snprintf(bytes.data(), bytes.size(), "group %d", group);
            const size_t folder = static_cast<size_t>(group + (i % 4) * folderCount / 4) % folders.size();
            AddFile(folders[folder], "copy_" + std::to_string(i) + ".bin", bytes);
            continue;
        }
        std::string bytes(64, 'd');
        std::snprintf(bytes.data(), bytes.size(), "file %d", i);
        AddFile(folders[i % folders.size()], "file_" + std::to_string(i) + ".bin", bytes);
    }
    PrintLoad("before the searches");
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        TChunkReadCounters counters;
        int32_t skipped = 0;
        const auto t0 = Clock::now();
        auto sets = root->FindDuplicates({dmContent}, "", std::make_shared<TSilentProgressCallback>(),
                                         skipped, &counters);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::printf("run %d: %.2f ms, %zu sets, %lld files opened, %lld chunks read\n", run, times.back(),
                    sets.size(), static_cast<long long>(counters.FilesOpened.load()),
                    static_cast<long long>(counters.ChunksRead.load()));
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        std::printf("median of %d: %.2f ms\n", runs, times[times.size() / 2]);
    }
    PrintLoad("after the searches");
}

void BenchContentSearch() {
    TBenchFolder disk;
    auto root = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = disk.Path(), .SerialNumber = 1});
    std::vector<TIndexedFolder*> folders = MakeFolders(root.get(), 16);
    std::mt19937_64 random(7);
    constexpr int kFiles = 1024;
    constexpr size_t kFileSize = 1 << 20;
    const char* words[] = {"alpha ", "needl ", "data ", "Needle\n", "search ", "file ", "x ", "haystack "};
    for (int i = 0; i < kFiles; ++i) {
        std::string text;
        text.reserve(kFileSize + 16);
        while (text.size() < kFileSize)
            text += words[random() % 8];
        text.resize(kFileSize);
        AddFile(folders[i % folders.size()], "text_" + std::to_string(i) + ".txt", text);
    }
    const double total = double{kFiles} * kFileSize;
    std::printf("content search: %d files, %.2f GB\n", kFiles, total / 1e9);
    struct Case {
        const char* Title;
        std::string Text;
        TSearchMatches Matches;
    } cases[] = {
        {"ANSI and UTF-8, exact", "needle in a haystack", {smAnsi, smUtf8}},
        {"ANSI, UTF-8, UTF-16, without case",
         "needle in a haystack",
         {smAnsi, smUtf8, smUcs2, smCaseInsensitive}},
        {"hex", "4E 65 65 64 6C 65 21", {smHex}},
    };
    for (const Case& c : cases) {
        double best = 1e9;
        size_t found = 0;
        for (int run = 0; run <= kRuns; ++run) {
            int32_t skipped = 0;
            const auto t0 = Clock::now();
            found = root->FindFilesOrFolders("", c.Text, c.Matches,
                                             std::make_shared<TSilentProgressCallback>(), skipped)
                        .size();
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            if (run > 0)
                best = std::min(best, seconds);
        }
        std::printf("  %-40s best of %d warm: %.3f s, %.0f MB/s (%zu found)\n", c.Title, kRuns, best,
                    total / 1e6 / best, found);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "dup-calls") {
        DuplicateSearchCalls(argc > 2 ? std::atoi(argv[2]) : 1,
                             argc > 3 ? std::max(1, std::atoi(argv[3])) : 10,
                             argc > 4 && std::string(argv[4]) == "spread");
        return 0;
    }
    PrintLoad("at start");
    if (what.empty() || what == "dup")
        BenchDuplicates();
    if (what.empty() || what == "content")
        BenchContentSearch();
    PrintLoad("at end");
    return 0;
}
