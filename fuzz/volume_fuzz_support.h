#pragma once
// What the volume readers' fuzz targets share: an input read as a sparse
// volume image, the diagnostic log kept out of the way, and the checks a
// finished tree must pass.
//
// The input is the image's length in bytes (8 bytes, little-endian), then
// extents: a sector number (4 bytes), a count of sectors (2 bytes) and that
// many sectors of 512 bytes. What no extent holds reads as zeros, so a seed
// holds a volume's metadata only and mutations land where the readers read.
// Input that ends inside an extent ends the image there.

#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "volume/raw_volume_source.h"
#include "volume/win32_safe_name.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bh::fuzz {

constexpr uint64_t kSectorBytes = 512;
// Larger images only cost time: the readers allocate for what a volume claims.
constexpr uint64_t kMaxImageBytes = uint64_t{64} << 20;

class TSparseVolumeSource : public IRawVolumeSource {
public:
    TSparseVolumeSource(const uint8_t* data, size_t size) {
        if (size < 8)
            return;
        uint64_t length = 0;
        std::memcpy(&length, data, 8);
        fLength = std::min(length, kMaxImageBytes);
        for (size_t at = 8; at + 6 <= size;) {
            uint32_t sector = 0;
            uint16_t count = 0;
            std::memcpy(&sector, data + at, 4);
            std::memcpy(&count, data + at + 4, 2);
            at += 6;
            const size_t bytes = std::min<size_t>(uint64_t{count} * kSectorBytes, size - at);
            const uint64_t offset = uint64_t{sector} * kSectorBytes;
            if (bytes != 0 && offset < fLength)
                fExtents.push_back(
                    {offset, data + at, static_cast<size_t>(std::min<uint64_t>(bytes, fLength - offset))});
            at += bytes;
        }
    }

    void ReadAt(uint64_t offset, void* buffer, uint32_t count) override {
        if (!CheckVolumeReadRange(fLength, offset, count))
            return;
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, count);
        // Later extents over earlier ones.
        for (const TExtent& e : fExtents) {
            const uint64_t from = std::max(offset, e.Offset);
            const uint64_t to = std::min(offset + count, e.Offset + e.Size);
            if (from < to)
                std::memcpy(out + (from - offset), e.Bytes + (from - e.Offset), to - from);
        }
    }
    uint64_t GetLength() override { return fLength; }
    std::string GetDescription() override { return "fuzz"; }

private:
    struct TExtent {
        uint64_t Offset;
        const uint8_t* Bytes;
        size_t Size;
    };
    uint64_t fLength = 0;
    std::vector<TExtent> fExtents;
};

// The readers log every volume they open: the log goes nowhere, as its
// folder cannot be made below a device.
inline void QuietDiagnosticLog() {
    ::setenv("XDG_DATA_HOME", "/dev/null", 1);
}

// What a tree built from any volume holds: every name one path component,
// every total at least 0. A failure stops the run as a crash.
inline void CheckTree(TIndexedRootFolder& root) {
    auto check = [](bool holds) {
        if (!holds)
            __builtin_trap();
    };
    auto checkFolder = [&](TIndexedFolder* folder, int32_t) {
        check(folder->GetTotalFolderSize() >= 0 && folder->GetTotalAllocatedFolderSize() >= 0 &&
              folder->GetTotalFileNumber() >= 0 && folder->GetTotalFolderNumber() >= 0);
        check(folder == &root || IsValidEntryName(folder->GetName()));
        return itwaContinue;
    };
    auto checkFile = [&](TIndexedFile* file, int32_t) {
        check(IsValidEntryName(file->GetName()) && file->GetSize() >= 0 && file->GetAllocatedSize() >= 0);
        return itwaContinue;
    };
    WalkIndexedTree(&root, checkFolder, checkFile, nullptr, nullptr, itcaDirect);
}

// The road of a FAT32 or exFAT reader: the reader's Process and the tree
// built from its entries and errors, checked.
template <typename TReader> void RunVolumeReaderRoad(const uint8_t* data, size_t size) {
    try {
        TReader reader(std::make_shared<TSparseVolumeSource>(data, size));
        reader.Process();
        TIndexedRootFolder root(TScanTarget{.RootPath = "/vol"}, TNameComparison::CaseInsensitive);
        root.InitializeFromVolumeReader(&reader);
        CheckTree(root);
    } catch (const Exception&) {
        // A volume the reader refuses as a whole.
    }
}

} // namespace bh::fuzz
