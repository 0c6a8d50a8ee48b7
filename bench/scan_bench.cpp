// brenhavel-scan-bench: scans a folder into a scan root the way the program
// does and prints one line of totals, time and memory:
//   folders=N files=N size=N allocated=N errors=N seconds=S rss_mb=M bytes_per_entry=B
// B the whole process's resident memory over the tree's entries (the root,
// its folders and files).
// With --tsv FILE it also writes one line per entry (the root is "."): the
// path relative to the scanned folder, "d" or "f", the logical size and the
// allocated size (a folder's totals), the attributes in hexadecimal and the
// link count. Tabs, line breaks and backslashes in names are escaped.
//
// With --reader fat32|exfat|ntfs the path (an image file, a block device or a
// mounted folder, relative or absolute) is read directly through that reader
// instead, and the line of an NTFS read ends with " records=N"
// (volume_reader_scan.h); --tsv writes the same listing of that tree.
//
// With --save FILE the scan is then saved as the program's save command saves
// it (a full saved scan rendered into a temporary file beside FILE, named
// after the scanned path and moved onto FILE); with --save-delta BASE FILE as
// the scheduled run saves a delta against BASE (a full saved scan with 8-byte
// keys, in FILE's folder). Either prints one more line:
//   saved=N bytes=N seconds=S
// N the entries of the saved scan, bytes the file's size.

#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/process_memory.h"
#include "platform/volume_info.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "tree_listing.h"
#include "volume_reader_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace bh;

struct TOptions {
    int32_t Threads = 0; // 0: the root's own task limit
    std::string Tsv;
    std::string Save;
    std::string SaveDeltaBase;
    std::string Reader;
    std::string Path;
};

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--threads" && hasValue) {
            options.Threads = std::atoi(argv[++i]);
            if (options.Threads < 1)
                return false;
        } else if (arg == "--save" && hasValue) {
            options.Save = argv[++i];
        } else if (arg == "--save-delta" && i + 2 < argc) {
            options.SaveDeltaBase = argv[++i];
            options.Save = argv[++i];
        } else if (arg == "--tsv" && hasValue) {
            options.Tsv = argv[++i];
        } else if (arg == "--reader" && hasValue) {
            options.Reader = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && options.Path.empty()) {
            options.Path = arg;
        } else {
            return false;
        }
    }
    return !options.Path.empty();
}

// The root as the program makes it: from the scan target, found once.
std::unique_ptr<TIndexedRootFolder> MakeRoot(const std::string& path) {
    TScanTarget target = MakeScanTarget(path);
    if (!target.HasSpace())
        throw EInOutError(SysErrorMessage(target.SpaceError), target.SpaceError);
    std::fprintf(stderr, "Disk speed. %s\n", DescribeDiskSpeed(target).c_str());
    return std::make_unique<TIndexedRootFolder>(target);
}

// The scan of the program's enumeration road: the root lists itself and
// every folder below it.
// Saves the scan into options.Save and prints "saved=N bytes=N seconds=S".
int SaveScanned(TIndexedRootFolder& root, const TOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<TPrivateNewFile> temp = TSavedScan::CreatePublicationTempFile(options.Save);
    try {
        if (options.SaveDeltaBase.empty()) {
            TSavedScan::SaveScanToFile(&root, *temp, CreateScanArtifactMetadata(), {});
            TSavedScan::SetDisplayName(*temp, root.GetFullPath());
        } else {
            TScanArtifactMetadata artifact;
            std::string reason;
            if (!TSavedScan::TrySaveDelta(&root, options.SaveDeltaBase, *temp, artifact,
                                          {.DisplayName = root.GetFullPath(), .Flags = kScanFlagScheduled},
                                          reason)) {
                std::fprintf(stderr, "brenhavel-scan-bench: no delta: %s\n", reason.c_str());
                temp->Discard();
                return 1;
            }
        }
        TSavedScan::PublishTemporaryFile(*temp, options.Save);
    } catch (...) {
        temp->Discard();
        throw;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const TScanHeader header = TSavedScan::GetHeader(options.Save);
    std::printf("saved=%lld bytes=%lld seconds=%.3f\n",
                static_cast<long long>(header.NumFolders + header.NumFiles),
                static_cast<long long>(GetFileSizeFromPath(options.Save)), seconds);
    return 0;
}

int ScanByEnumeration(const TOptions& options) {
    try {
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<TIndexedRootFolder> root = MakeRoot(options.Path);
        if (options.Threads > 0)
            root->SetNumAllowedThreads(options.Threads);
        root->CheckInitialize();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double resident = static_cast<double>(GetProcessResidentBytes());
        const int64_t entries = 1 + root->GetTotalFolderNumber() + root->GetTotalFileNumber();
        std::printf("folders=%lld files=%lld size=%lld allocated=%lld errors=%d seconds=%.3f rss_mb=%.1f "
                    "bytes_per_entry=%.1f\n",
                    static_cast<long long>(root->GetTotalFolderNumber()),
                    static_cast<long long>(root->GetTotalFileNumber()),
                    static_cast<long long>(root->GetTotalFolderSize()),
                    static_cast<long long>(root->GetTotalAllocatedFolderSize()), root->GetFailCount(),
                    seconds, resident / (1024.0 * 1024.0), resident / static_cast<double>(entries));
        for (const TScanError& failed : root->GetFailedFolders())
            std::fprintf(stderr, "failed: %s: %u %s\n", failed.FileName.c_str(), failed.ErrorCode,
                         failed.MessageText.empty() ? SysErrorMessage(failed.ErrorCode).c_str()
                                                    : failed.MessageText.c_str());
        if (!options.Tsv.empty() && !WriteTreeListing(*root, options.Tsv))
            return 1;
        if (!options.Save.empty())
            return SaveScanned(*root, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brenhavel-scan-bench: %s: %s\n", options.Path.c_str(), e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: brenhavel-scan-bench [--threads N] [--tsv FILE] [SAVE] PATH\n"
            "       brenhavel-scan-bench --reader fat32|exfat|ntfs [--tsv FILE] [SAVE] IMAGE_OR_DEVICE\n"
            "SAVE:  --save FILE | --save-delta BASE FILE\n");
        return 2;
    }
    if (!options.Reader.empty()) {
        TScannedRootProc save;
        if (!options.Save.empty())
            save = [&options](TIndexedRootFolder& root) { return SaveScanned(root, options); };
        return RunVolumeReaderScanBench(options.Reader, options.Path, options.Tsv, save);
    }
    RaiseOpenFileLimit();
    return ScanByEnumeration(options);
}
