#pragma once
// Fixture images, memory-backed volumes for byte patches, expected listings
// and a pinned time zone for the volume reader tests.

#include "support/scoped_env.h"
#include "volume/raw_volume_source.h"
#include "volume/volume_entry.h"
#include "volume/volume_metadata_reader.h"

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace bh::test {

// A volume held in memory; patch Bytes() before reading. With knownLength
// false the volume reports length 0 (unknown), like a device that does not
// tell its size.
class TMemoryVolumeSource : public IRawVolumeSource {
public:
    explicit TMemoryVolumeSource(TBytes bytes, bool knownLength = true)
        : fBytes(std::move(bytes)), fKnownLength(knownLength) {}
    void ReadAt(uint64_t offset, void* buffer, uint32_t count) override;
    uint64_t GetLength() override { return fKnownLength ? fBytes.size() : 0; }
    std::string GetDescription() override { return "memory"; }
    TBytes& Bytes() { return fBytes; }
    int Reads() const { return fReads; }

private:
    TBytes fBytes;
    bool fKnownLength;
    std::atomic<int> fReads{0}; // the NTFS reader reads from two threads
};

// A reader with no volume format of its own, for tests that fill the lists
// themselves: Process is theirs to override.
class TPlainVolumeReader : public TVolumeMetadataReader {
public:
    using TVolumeMetadataReader::TVolumeMetadataReader;

protected:
    void ReadBootMetadata() override {}
    void ReadDirectory(const TDirectoryWorkItem&) override {}
    TLink ClassifyLink(uint32_t) const override { return TLink::End; }
    const TChainTexts& ChainTexts() const override;
};

// The decompressed fixture image tests/data/volume/<name>.xz (decompressed
// once per test program).
const TBytes& FixtureImage(const std::string& name);
// The folder of the volume fixtures.
std::string VolumeDataFolder();

// Little-endian patches.
void Put16(TBytes& bytes, uint64_t offset, uint16_t value);
void Put32(TBytes& bytes, uint64_t offset, uint32_t value);
uint32_t Get32(const TBytes& bytes, uint64_t offset);

struct TListingRow {
    std::string Path, Type, Size, Allocated, Attributes, Safe, Created, Accessed, Written;
    friend bool operator==(const TListingRow&, const TListingRow&) = default;
};
void PrintTo(const TListingRow& row, std::ostream* out);
// The tab-separated cells of each line of tests/data/volume/<name>, every
// line with `columns` cells; the first line is left out when it is a header.
std::vector<std::vector<std::string>> ReadTabTable(const std::string& name, size_t columns, bool header);
// The expected listing tests/data/volume/<name> (header line skipped).
std::vector<TListingRow> ReadListing(const std::string& name);
// A reader's entries in the listing's form ("-" columns are copied from the expectation).
std::vector<TListingRow> ListEntries(const std::vector<TVolumeEntry>& entries,
                                     const std::vector<TListingRow>& expected);
// "yyyy-mm-dd hh:nn:ss.zzz" UTC, or "0" for no time.
std::string FormatUtc(const FILETIME& time);
// "/a/b" paths of the entries, from their parent ids.
std::vector<std::string> EntryPaths(const std::vector<TVolumeEntry>& entries);

// The message of the TException that `call` raised, or "nothing raised".
template <typename TException, typename TCall> std::string Raised(TCall call) {
    try {
        call();
    } catch (const TException& e) {
        return e.Message();
    }
    return "nothing raised";
}

// "path | message | code" lines of recorded errors.
std::string DescribeErrors(const std::vector<TVolumeReaderError>& errors);

// Runs Process and returns "ClassName: message" of what it raised, "" when nothing.
std::string ProcessFailure(TVolumeMetadataReader& reader);

// What a reader made of a volume, and what Process raised ("" for nothing).
struct TReadResult {
    std::vector<TVolumeEntry> Entries;
    std::vector<TVolumeReaderError> Errors;
    std::vector<std::string> Paths;
    std::string Failure;
    // The entry at a path, or nullptr.
    const TVolumeEntry* Find(const std::string& path) const;
};
template <typename TReader> TReadResult ReadVolume(IRawVolumeSourcePtr source) {
    TReader reader(std::move(source));
    TReadResult result;
    result.Failure = ProcessFailure(reader);
    result.Entries = reader.GetEntries();
    result.Errors = reader.GetErrors();
    result.Paths = EntryPaths(result.Entries);
    return result;
}
template <typename TReader> TReadResult ReadImage(TBytes image) {
    return ReadVolume<TReader>(std::make_shared<TMemoryVolumeSource>(std::move(image)));
}

} // namespace bh::test
