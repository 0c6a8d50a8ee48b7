// brenhavel-saved-bench: the saved-scan writer and reader on a scanned tree
// (the brenhavel-bench-tree tree), warm, and one line per measurement:
//
//   brenhavel-saved-bench [--threads N] [--keep DIR] PATH
//
//   scan: the tree as the program scans it (the second of two scans, so warm)
//   traversal: one walk that builds every entry's full path, the yardstick of a save
//   save: the full render into a file, its time against the walk, and the
//         bytes of the file records and of the folder records on average
//   load: LoadScan of that file in a process of its own, and the memory it
//         holds per loaded entry (resident set growth)
//   match: 1,000,000 GetMatchingFileOrFolder calls for entries of the scan
//   delta: TrySaveDelta of the unchanged tree against a base with 8-byte keys
//
// With --keep DIR the files stay in DIR (base.scan, full.scan, same.diff).

#include "foundation/memory_stream.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/process_memory.h"
#include "platform/process_spawn.h"
#include "savedscans/saved_records.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

struct TOptions {
    int32_t Threads = 8;
    std::string Keep;
    std::string Path;
    std::string LoadOnly; // the child's mode
};

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--threads" && hasValue) {
            options.Threads = std::atoi(argv[++i]);
            if (options.Threads < 1)
                return false;
        } else if (arg == "--keep" && hasValue) {
            options.Keep = argv[++i];
        } else if (arg == "--load-only" && hasValue) {
            options.LoadOnly = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && options.Path.empty()) {
            options.Path = arg;
        } else {
            return false;
        }
    }
    return !options.Path.empty() || !options.LoadOnly.empty();
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The root as the program makes it: the normalised path on its volume.
std::unique_ptr<TIndexedRootFolder> Scan(const std::string& given, int32_t threads) {
    const std::string path = NormalizeDirectoryPath(given);
    auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(path));
    root->SetNumAllowedThreads(threads);
    root->CheckInitialize();
    return root;
}

// Every folder and file, the root first.
std::vector<TIndexedFile*> AllEntries(TIndexedRootFolder& root) {
    std::vector<TIndexedFile*> entries;
    entries.reserve(static_cast<size_t>(root.GetTotalFolderNumber() + root.GetTotalFileNumber() + 1));
    WalkIndexedTree(
        &root,
        [&](TIndexedFolder* folder, int32_t) {
            entries.push_back(folder);
            return itwaContinue;
        },
        [&](TIndexedFile* file, int32_t) {
            entries.push_back(file);
            return itwaContinue;
        },
        nullptr, nullptr, itcaDirect);
    return entries;
}

// The bytes of the folder records and of the file records of a full artifact.
void RecordBytes(const std::string& file, int64_t& folderBytes, int64_t& fileBytes) {
    TMemoryStream stream(*ReadFileBytes(file));
    const TScanHeader header = TSavedScan::GetHeader(stream);
    TSavedRecord record;
    const int64_t start = stream.GetPosition();
    for (int64_t i = 0; i < header.NumFolders; ++i)
        ReadSavedRecord(stream, header, true, record);
    const int64_t folders = stream.GetPosition();
    for (int64_t i = 0; i < header.NumFiles; ++i)
        ReadSavedRecord(stream, header, false, record);
    folderBytes = folders - start;
    fileBytes = stream.GetPosition() - folders;
}

// The child: loads the file and prints "seconds=S entries=N bytes_per_entry=B".
int LoadOnly(const std::string& file) {
    const uint64_t before = GetProcessResidentBytes();
    const auto start = Clock::now();
    TSavedScan scan;
    scan.LoadScan(file);
    const double seconds = SecondsSince(start);
    const uint64_t after = GetProcessResidentBytes();
    std::printf("seconds=%.3f entries=%zu bytes_per_entry=%.1f\n", seconds, scan.GetEntryCount(),
                static_cast<double>(after - before) / static_cast<double>(scan.GetEntryCount()));
    return 0;
}

std::string RunLoadChild(const std::string& file, const std::string& folder) {
    const std::string output = folder + "/load.txt";
    int pid = 0;
    if (StartProcess({GetModuleFileName(), "--load-only", file}, {.NewSession = false, .OutputFile = output},
                     pid) != ERROR_SUCCESS ||
        WaitForProcessExit(pid) != 0)
        return "failed";
    std::string line = ReadFileBytes(output).value_or("failed");
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

int Run(const TOptions& options) {
    const std::string folder =
        options.Keep.empty() ? (std::filesystem::temp_directory_path() / "brenhavel-saved-bench").string()
                             : options.Keep;
    std::filesystem::create_directories(folder);

    Scan(options.Path, options.Threads); // warms the caches
    auto start = Clock::now();
    std::unique_ptr<TIndexedRootFolder> root = Scan(options.Path, options.Threads);
    std::printf("scan: folders=%lld files=%lld seconds=%.3f\n",
                static_cast<long long>(root->GetTotalFolderNumber() + 1),
                static_cast<long long>(root->GetTotalFileNumber()), SecondsSince(start));

    start = Clock::now();
    size_t pathBytes = 0;
    WalkIndexedTree(
        root.get(),
        [&](TIndexedFolder* folder, int32_t) {
            pathBytes += folder->GetFullPath().size();
            return itwaContinue;
        },
        [&](TIndexedFile* file, int32_t) {
            pathBytes += file->GetFullPath().size();
            return itwaContinue;
        },
        nullptr, nullptr, itcaDirect);
    const double traversal = SecondsSince(start);
    std::printf("traversal: seconds=%.3f path_bytes=%zu\n", traversal, pathBytes);

    const std::string full = folder + "/full.scan";
    start = Clock::now();
    TSavedScan::SaveScan(root.get(), full, {});
    const double save = SecondsSince(start);
    int64_t folderBytes = 0, fileBytes = 0;
    RecordBytes(full, folderBytes, fileBytes);
    const TScanHeader header = TSavedScan::GetHeader(full);
    std::printf("save: seconds=%.3f times_traversal=%.2f bytes=%lld hash_size=%d per_folder_record=%.1f "
                "per_file_record=%.1f\n",
                save, save / traversal, static_cast<long long>(GetFileSizeFromPath(full)), header.HashSize,
                static_cast<double>(folderBytes) / static_cast<double>(header.NumFolders),
                static_cast<double>(fileBytes) / static_cast<double>(header.NumFiles));

    std::printf("load: %s\n", RunLoadChild(full, folder).c_str());

    TSavedScan scan;
    scan.LoadScan(full);
    const std::vector<TIndexedFile*> entries = AllEntries(*root);
    const size_t calls = 1'000'000;
    size_t matched = 0;
    start = Clock::now();
    for (size_t i = 0; i < calls; ++i)
        matched += scan.GetMatchingFileOrFolder(entries[i % entries.size()]) != nullptr;
    std::printf("match: calls=%zu matched=%zu seconds=%.3f\n", calls, matched, SecondsSince(start));

    const std::string base = folder + "/base.scan";
    const std::string delta = folder + "/same.diff";
    TSavedScan::SaveScan(root.get(), base, {.ForceFullHash = true});
    std::string reason;
    start = Clock::now();
    const bool written = TSavedScan::TrySaveDelta(root.get(), base, delta, {}, {}, reason);
    const double deltaSeconds = SecondsSince(start);
    if (!written) {
        std::printf("delta: failed: %s\n", reason.c_str());
        return 1;
    }
    const TScanArtifactDetails details = TSavedScan::GetArtifactDetails(delta);
    std::printf(
        "delta: seconds=%.3f bytes=%lld changed_folders=%lld changed_files=%lld deleted=%lld\n", deltaSeconds,
        static_cast<long long>(details.FileSize), static_cast<long long>(details.ChangedFolderCount),
        static_cast<long long>(details.ChangedFileCount), static_cast<long long>(details.DeletedEntryCount));
    if (options.Keep.empty())
        std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: brenhavel-saved-bench [--threads N] [--keep DIR] PATH\n");
        return 2;
    }
    try {
        if (!options.LoadOnly.empty())
            return LoadOnly(options.LoadOnly);
        RaiseOpenFileLimit();
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brenhavel-saved-bench: %s\n", e.what());
        return 1;
    }
}
