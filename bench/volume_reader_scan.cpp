#include "volume_reader_scan.h"

#include "platform/exceptions.h"
#include "platform/process_memory.h"
#include "scan/indexed_root_folder.h"
#include "volume/exfat_reader.h"
#include "volume/fat32_reader.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>

namespace bh {

namespace {

std::unique_ptr<TVolumeMetadataReader> CreateReader(const std::string& reader, IRawVolumeSourcePtr source) {
    if (reader == "fat32")
        return std::make_unique<TFat32Reader>(std::move(source));
    if (reader == "exfat")
        return std::make_unique<TExFatReader>(std::move(source));
    return nullptr;
}

} // namespace

int RunVolumeReaderScanBench(const std::string& reader, const std::string& imageOrDevice) {
    if (reader != "fat32" && reader != "exfat") {
        std::fprintf(stderr, "--reader takes fat32 or exfat\n");
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        // The root queries the path for its cluster geometry, as a root on the mounted volume does.
        auto root = std::make_unique<TIndexedRootFolder>(imageOrDevice, 0, true, "",
                                                         TNameComparison::CaseInsensitive);
        std::unique_ptr<TVolumeMetadataReader> volumeReader =
            CreateReader(reader, TRawVolumeSource::Create(imageOrDevice));
        volumeReader->Process();
        root->InitializeFromVolumeReader(volumeReader.get());
        volumeReader.reset();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("folders=%" PRId64 " files=%" PRId64 " size=%" PRId64 " allocated=%" PRId64
                    " errors=%d seconds=%.3f rss_mb=%.1f\n",
                    root->GetTotalFolderNumber(), root->GetTotalFileNumber(), root->GetTotalFolderSize(),
                    root->GetTotalAllocatedFolderSize(), root->GetFailCount(), seconds,
                    static_cast<double>(GetProcessResidentBytes()) / (1024.0 * 1024.0));
        return 0;
    } catch (const std::exception&) {
        std::fprintf(stderr, "%s\n", DescribeException(std::current_exception()).c_str());
        return 1;
    }
}

} // namespace bh
