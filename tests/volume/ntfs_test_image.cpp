/*
 * Supplies the NTFS tests with volumes: fixture images as files on disk, the values expected from
 * them, and copies in memory whose FILE records can be changed. A test image runs the reader once
 * per fixture name to learn where the MFT lies and uses that map to find records. Records are
 * handed out decoded and are protected again when written back. Changes stay in memory until Save
 * writes them to a new file for a reader to open. The caches shared by all images are guarded by
 * locks.
 */
#include "volume/ntfs_test_image.h"

#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader.h"
#include "volume/volume_test_support.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace bh::test {

namespace {

// Converts Unix time to 100 ns ticks since 1601 by adding the seconds between 1601 and 1970.
uint64_t TicksFromUnixText(const std::string& text) {
    // "seconds.fraction" with 100 ns resolution or finer.
    size_t dot = text.find('.');
    int64_t seconds = std::stoll(text.substr(0, dot));
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Pads or cuts the fraction to seven digits, one per 100 ns step: "5" becomes 5000000 ticks,
    // and "123456789" becomes 1234567.
    fraction = (fraction + "0000000").substr(0, 7);
    return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ull + std::stoull(fraction);
}

// FixtureImage keeps its cache without a lock.
std::mutex& FixtureLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

const TempFolder& VolumeTestFolder() {
    static TempFolder folder;
    return folder;
}

const std::string& FixtureImagePath(const std::string& name) {
    std::lock_guard guard(FixtureLock());
    static std::map<std::string, std::string> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::string target = VolumeTestFolder() / ("fixture-" + name);
        const TBytes& bytes = FixtureImage(name);
        // The stream is a temporary, so the file is closed at the end of this statement, before
        // its path is handed out.
        std::ofstream(target, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        it = cache.emplace(name, target).first;
    }
    // The reference stays valid after the lock is released: std::map does not move its entries,
    // and none is removed.
    return it->second;
}

std::vector<TManifestEntry> LoadManifest(const std::string& imageName) {
    std::map<std::string, uint32_t> attributes;
    for (const std::vector<std::string>& row : ReadTabTable(imageName + ".attributes", 2, false))
        attributes[row[0]] = static_cast<uint32_t>(std::stoul(row[1], nullptr, 16));
    std::vector<TManifestEntry> entries;
    for (const std::vector<std::string>& f : ReadTabTable(imageName + ".manifest", 8, false)) {
        TManifestEntry e;
        e.Path = f[0];
        e.Type = f[1][0];
        e.Size = std::stoull(f[2]);
        e.Blocks = std::stoull(f[3]);
        e.Links = static_cast<uint32_t>(std::stoul(f[4]));
        e.Inode = static_cast<uint32_t>(std::stoul(f[5]));
        e.LastWriteTicks = TicksFromUnixText(f[6]);
        e.LastAccessTicks = TicksFromUnixText(f[7]);
        // Throws if the attribute table lacks the path, so both tables have to list the same
        // files.
        e.Attributes = attributes.at(e.Path);
        entries.push_back(e);
    }
    return entries;
}

NtfsTestImage::NtfsTestImage(const std::string& name) {
    struct TLayout {
        uint32_t RecordBytes;
        uint64_t ClusterBytes;
        std::vector<std::pair<uint64_t, uint64_t>> MftRuns;
    };
    static std::mutex lock;
    static std::map<std::string, TLayout> layouts;
    const std::string& path = FixtureImagePath(name);
    {
        // Held only for the copy. FixtureImagePath takes the same lock, which is not recursive, so
        // that call has to be finished before this block.
        std::lock_guard guard(FixtureLock());
        fBytes = FixtureImage(name);
    }
    std::lock_guard guard(lock);
    auto it = layouts.find(name);
    if (it == layouts.end()) {
        // The MFT's fragment map, as a reader keeping its streams sees it.
        TNtfsReader reader(path, "/vol", rmStreams, false);
        reader.ProcessMft();
        TLayout layout{static_cast<uint32_t>(reader.GetDiskInfo().BytesPerMftRecord),
                       reader.GetDiskInfo().BytesPerCluster,
                       {}};
        TNtfsStream* data = TNtfsReader::FindStream(reader.GetStreams()[0], ntfs::kTypeData);
        // Turns each fragment into its first record number and its byte offset in the image. With
        // 4096-byte clusters and 1024-byte records, VCN 4 starts at record 16.
        for (const TFragment& f : data->GetFragments())
            layout.MftRuns.emplace_back(f.Vcn * layout.ClusterBytes / layout.RecordBytes,
                                        f.Lcn * layout.ClusterBytes);
        it = layouts.emplace(name, std::move(layout)).first;
    }
    fRecordBytes = it->second.RecordBytes;
    fClusterBytes = it->second.ClusterBytes;
    fMftRuns = it->second.MftRuns;
}

uint64_t NtfsTestImage::RecordOffset(uint32_t n) const {
    // Goes from the last run to the first, so the first match is the run that starts closest
    // before n. This relies on the runs being in ascending order.
    for (size_t i = fMftRuns.size(); i-- > 0;)
        if (fMftRuns[i].first <= n)
            return fMftRuns[i].second + (n - fMftRuns[i].first) * uint64_t{fRecordBytes};
    throw std::runtime_error("record outside the MFT");
}

std::vector<uint8_t> NtfsTestImage::ReadRecord(uint32_t n) const {
    uint64_t offset = RecordOffset(n);
    std::vector<uint8_t> record(fBytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                fBytes.begin() + static_cast<std::ptrdiff_t>(offset + fRecordBytes));
    TNtfsReader::FixupRecord(record.data(), record.size());
    return record;
}

// Takes the record by value, so protecting it leaves the caller's copy decoded.
void NtfsTestImage::WriteRecord(uint32_t n, std::vector<uint8_t> record) {
    ProtectRecord(record);
    std::memcpy(fBytes.data() + RecordOffset(n), record.data(), record.size());
}

// `occurrence` counts from 0, so 1 finds the second attribute of the type. A result of 0 means not
// found; the record header lies there, so no attribute can.
size_t NtfsTestImage::FindAttribute(const std::vector<uint8_t>& record, uint32_t type, int occurrence) {
    size_t offset = ntfs::Le16(record.data() + ntfs::record::FirstAttribute);
    while (offset + 8 <= record.size()) {
        uint32_t t = ntfs::Le32(record.data() + offset);
        if (t == ntfs::kTypeEnd)
            break;
        if (t == type && occurrence-- == 0)
            return offset;
        uint32_t length = ntfs::Le32(record.data() + offset + 4);
        // A length of 0 would keep the loop at the same offset forever.
        if (length == 0)
            break;
        offset += length;
    }
    return 0;
}

std::string NtfsTestImage::Save() const {
    // A new number for each call keeps a later Save from overwriting an image that a reader may
    // still use.
    static std::atomic<int> counter{0};
    std::string path = VolumeTestFolder() / ("patched-" + std::to_string(++counter) + ".img");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(fBytes.data()), static_cast<std::streamsize>(fBytes.size()));
    return path;
}

void ProtectRecord(std::vector<uint8_t>& record, uint16_t checkWord) {
    uint16_t usaOffset = ntfs::Le16(record.data() + ntfs::record::UsaOffset);
    uint16_t usaCount = ntfs::Le16(record.data() + ntfs::record::UsaCount);
    ntfs::PutLe16(record.data() + usaOffset, checkWord);
    // Entry 0 is the check word and entry i the saved word of block i. For 1024 bytes the count is
    // 3, and the words at 510 and 1022 are moved. Each must be saved before the check word
    // replaces it.
    for (uint32_t i = 1; i < usaCount; ++i) {
        size_t end = i * 512 - 2;
        record[usaOffset + 2 * i] = record[end];
        record[usaOffset + 2 * i + 1] = record[end + 1];
        ntfs::PutLe16(record.data() + end, checkWord);
    }
}

} // namespace bh::test
