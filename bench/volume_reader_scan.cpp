/*
 * Builds a scan tree straight from a volume's metadata, times that work and prints one summary
 * line. FAT32 and exFAT go through a common reader interface, while NTFS has its own function,
 * which also reports a record count. The finished tree can then be listed to a file and handed to
 * a callback, whose result becomes the exit code.
 */
#include "volume_reader_scan.h"

#include "platform/exceptions.h"
#include "platform/process_memory.h"
#include "scan/indexed_root_folder.h"
#include "tree_listing.h"
#include "volume/exfat_reader.h"
#include "volume/fat32_reader.h"
#include "volume/ntfs_reader.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <memory>

namespace bh {

namespace {

// Gives null for any other name, "ntfs" included; the caller uses the result unchecked, so names
// must be filtered beforehand.
std::unique_ptr<TVolumeMetadataReader> CreateReader(const std::string& reader, IRawVolumeSourcePtr source) {
    if (reader == "fat32")
        return std::make_unique<TFat32Reader>(std::move(source));
    if (reader == "exfat")
        return std::make_unique<TExFatReader>(std::move(source));
    return nullptr;
}

std::unique_ptr<TIndexedRootFolder> ScanWithVolumeReader(const std::string& reader,
                                                         const std::string& imageOrDevice) {
    // The root queries the path for its cluster geometry, as a root on the mounted volume does.
    auto root =
        std::make_unique<TIndexedRootFolder>(MakeScanTarget(imageOrDevice), TNameComparison::CaseInsensitive);
    std::unique_ptr<TVolumeMetadataReader> volumeReader =
        CreateReader(reader, TRawVolumeSource::Create(imageOrDevice));
    // The reader has to process the volume before the root is filled from it; it is destroyed on
    // return, while the root lives on.
    volumeReader->Process();
    root->InitializeFromVolumeReader(volumeReader.get());
    return root;
}

} // namespace

// Sets records to the reader's node count once the MFT is processed; if an exception comes
// earlier, it keeps the caller's value.
std::unique_ptr<TIndexedRootFolder> ScanNtfsVolume(const std::string& volume, uint64_t& records) {
    TNtfsReader reader(volume, rmStandardInformation | rmRunAllocation, true);
    // A mounted volume gives the root its cluster geometry; an image or a
    // device leaves it to the reader's.
    TScanTarget target = reader.GetMountPoint().empty() ? TScanTarget{.RootPath = reader.GetRootPath()}
                                                        : MakeScanTarget(reader.GetRootPath());
    target.SerialNumber = 0;
    auto root = std::make_unique<TIndexedRootFolder>(target, TNameComparison::CaseInsensitive);
    reader.ProcessMft();
    records = reader.GetNodes().size();
    root->InitializeFromNtfsReader(&reader);
    // Skipped records become failed entries of the root; one without corruption details is passed
    // over.
    for (uint32_t i = 0; i < reader.GetSkippedRecords(); ++i) {
        TNtfsCorruptionInfo info;
        if (reader.TryGetCorruptionInfo(i, info))
            root->AddFailedFolder(info.FileName, ERROR_FILE_CORRUPT, info.MessageText, false);
    }
    return root;
}

int RunVolumeReaderScanBench(const std::string& reader, const std::string& imageOrDevice,
                             const std::string& tsv, const TScannedRootProc& after) {
    // Checked first because the choice below sends everything but "ntfs" to CreateReader.
    if (reader != "fat32" && reader != "exfat" && reader != "ntfs") {
        std::fprintf(stderr, "--reader takes fat32, exfat or ntfs\n");
        return 2;
    }
    try {
        // The volume's device is named by an absolute path.
        const std::string path = std::filesystem::absolute(imageOrDevice).lexically_normal().string();
        // The time covers opening the volume, reading it and building the tree, but not the
        // listing or the callback.
        const auto start = std::chrono::steady_clock::now();
        uint64_t records = 0;
        std::unique_ptr<TIndexedRootFolder> root =
            reader == "ntfs" ? ScanNtfsVolume(path, records) : ScanWithVolumeReader(reader, path);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Memory is read while the tree is still alive, and in units of 1024 * 1024 bytes:
        // 268435456 bytes print as 256.0.
        std::string line =
            fmt::format("folders={} files={} size={} allocated={} errors={} seconds={:.3f} rss_mb={:.1f}",
                        root->GetTotalFolderNumber(), root->GetTotalFileNumber(), root->GetTotalFolderSize(),
                        root->GetTotalAllocatedFolderSize(), root->GetFailCount(), seconds,
                        static_cast<double>(GetProcessResidentBytes()) / (1024.0 * 1024.0));
        if (reader == "ntfs")
            line += fmt::format(" records={}", records);
        // Printed before the listing is written, so the figures appear even if that fails.
        std::printf("%s\n", line.c_str());
        if (!tsv.empty() && !WriteTreeListing(*root, tsv))
            return 1;
        // Still inside the try, so an exception from the callback also ends in 1. The tree is
        // freed on return, so the callback must not keep pointers into it.
        return after ? after(*root) : 0;
    } catch (const std::exception&) {
        std::fprintf(stderr, "%s\n", DescribeException(std::current_exception()).c_str());
        return 1;
    }
}

} // namespace bh
