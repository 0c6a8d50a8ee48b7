// brenhavel-scan-bench: scans a folder into a scan root the way the program
// does and prints one line of totals, time and memory:
//   folders=N files=N size=N allocated=N errors=N seconds=S rss_mb=M
// With --tsv FILE it also writes one line per entry (the root is "."): the
// path relative to the scanned folder, "d" or "f", the logical size and the
// allocated size (a folder's totals), the attributes in hexadecimal and the
// link count. Tabs, line breaks and backslashes in names are escaped.
//
// With --reader fat32|exfat|ntfs the path (an image file, a block device or a
// mounted folder) is read directly through that reader instead, and the line
// of an NTFS read ends with " records=N" (volume_reader_scan.h).

#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/mount_table.h"
#include "platform/process_memory.h"
#include "platform/volume_info.h"
#include "scan/indexed_root_folder.h"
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

std::string EscapedName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

class TTsvWriter {
public:
    explicit TTsvWriter(std::FILE* file) : fFile(file) {}

    // Depth first, children by name, so that two scans of one tree compare line by line.
    void Write(TIndexedFolder* root) {
        struct TItem {
            TIndexedFile* Entry;
            std::string Path;
        };
        std::vector<TItem> stack{{root, "."}};
        std::vector<TIndexedFile*> files;
        std::vector<TIndexedFolder*> folders;
        while (!stack.empty()) {
            TItem item = std::move(stack.back());
            stack.pop_back();
            Line(*item.Entry, item.Path);
            TIndexedFolder* folder = item.Entry->AsFolder();
            if (!folder)
                continue;
            folder->GetChildrenSnapshot(files, folders);
            std::vector<TIndexedFile*> children(files.begin(), files.end());
            children.insert(children.end(), folders.begin(), folders.end());
            std::sort(children.begin(), children.end(),
                      [](TIndexedFile* a, TIndexedFile* b) { return a->GetName() > b->GetName(); });
            const std::string prefix = item.Path == "." ? "" : item.Path + "/";
            for (TIndexedFile* child : children)
                stack.push_back({child, prefix + EscapedName(child->GetName())});
        }
    }

private:
    void Line(const TIndexedFile& entry, const std::string& path) {
        const TIndexedFolder* folder = entry.AsFolder();
        const long long size = folder ? folder->GetTotalFolderSize() : entry.GetSize();
        const long long allocated = folder ? folder->GetTotalAllocatedFolderSize() : entry.GetAllocatedSize();
        std::fprintf(fFile, "%s\t%s\t%lld\t%lld\t%X\t%u\n", path.c_str(), folder ? "d" : "f", size, allocated,
                     entry.GetAttributes(), folder ? 1u : unsigned{entry.GetHardLinkCount()});
    }

    std::FILE* fFile;
};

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
int ScanByEnumeration(const TOptions& options) {
    try {
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<TIndexedRootFolder> root = MakeRoot(options.Path);
        if (options.Threads > 0)
            root->SetNumAllowedThreads(options.Threads);
        root->CheckInitialize();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("folders=%lld files=%lld size=%lld allocated=%lld errors=%d seconds=%.3f rss_mb=%.1f\n",
                    static_cast<long long>(root->GetTotalFolderNumber()),
                    static_cast<long long>(root->GetTotalFileNumber()),
                    static_cast<long long>(root->GetTotalFolderSize()),
                    static_cast<long long>(root->GetTotalAllocatedFolderSize()), root->GetFailCount(),
                    seconds, static_cast<double>(GetProcessResidentBytes()) / (1024.0 * 1024.0));
        for (const TScanError& failed : root->GetFailedFolders())
            std::fprintf(stderr, "failed: %s: %u %s\n", failed.FileName.c_str(), failed.ErrorCode,
                         failed.MessageText.empty() ? SysErrorMessage(failed.ErrorCode).c_str()
                                                    : failed.MessageText.c_str());
        if (!options.Tsv.empty()) {
            std::FILE* file = std::fopen(options.Tsv.c_str(), "w");
            if (!file) {
                std::fprintf(stderr, "brenhavel-scan-bench: cannot write %s\n", options.Tsv.c_str());
                return 1;
            }
            TTsvWriter(file).Write(root.get());
            if (std::fclose(file) != 0) {
                std::fprintf(stderr, "brenhavel-scan-bench: cannot write %s\n", options.Tsv.c_str());
                return 1;
            }
        }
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
        std::fprintf(stderr, "usage: brenhavel-scan-bench [--threads N] [--tsv FILE] PATH\n"
                             "       brenhavel-scan-bench --reader fat32|exfat|ntfs IMAGE_OR_DEVICE\n");
        return 2;
    }
    if (!options.Reader.empty())
        return RunVolumeReaderScanBench(options.Reader, options.Path);
    RaiseOpenFileLimit();
    return ScanByEnumeration(options);
}
