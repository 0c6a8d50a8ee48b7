/*
 * Supplies the volume tests with input and with text to compare. Fixture images are unpacked
 * through xz and kept in memory, and TMemoryVolumeSource serves such bytes to a reader and counts
 * the reads. Expected listings come from tab-separated tables, and ListEntries turns a reader's
 * entries into rows of the same form, so that a test can compare the two lists directly. Errors
 * and exceptions are likewise turned into text.
 */
#include "volume/volume_test_support.h"

#include "platform/exceptions.h"
#include "support/test_data.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace bh::test {

const TVolumeMetadataReader::TChainTexts& TPlainVolumeReader::ChainTexts() const {
    static const TChainTexts texts{"plain", "", "", "", "", "", "", "", "", "", "", "", ""};
    return texts;
}

// Counts the call before the checks, so refused and empty reads count too.
void TMemoryVolumeSource::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
    ++fReads;
    if (!CheckVolumeReadRange(GetLength(), offset, count))
        return;
    // Subtracts instead of adding offset and count, since the sum could wrap and let the copy run
    // past the bytes.
    if (offset > fBytes.size() || count > fBytes.size() - offset)
        throw EReadError("Short volume read: expected " + std::to_string(count) + ", received 0");
    std::memcpy(buffer, fBytes.data() + offset, count);
}

std::string VolumeDataFolder() {
    return test::TestDataPath("volume");
}

// Unpacks an image on first use and returns the cached bytes afterwards. The reference stays valid
// as more images are added, because a std::map does not move its elements. The cache has no lock,
// so call this from one thread at a time.
const TBytes& FixtureImage(const std::string& name) {
    static std::map<std::string, TBytes> cache;
    auto found = cache.find(name);
    if (found != cache.end())
        return found->second;
    // The name stands in single quotes in a shell command and so must not contain one.
    const std::string command = "xz -dc '" + VolumeDataFolder() + "/" + name + ".xz'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run xz");
    TBytes bytes;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // pclose runs first, so the pipe is closed in either case, and its status reveals an xz that
    // failed after writing part of the image. Throwing here keeps such bytes out of the cache.
    if (::pclose(pipe) != 0 || bytes.empty())
        throw std::runtime_error("cannot decompress " + name);
    return cache.emplace(name, std::move(bytes)).first->second;
}

// Stores the low byte first: 0x1234 becomes 34 12. An offset past the end throws std::out_of_range
// instead of growing the buffer.
void Put16(TBytes& bytes, uint64_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void Put32(TBytes& bytes, uint64_t offset, uint32_t value) {
    Put16(bytes, offset, static_cast<uint16_t>(value));
    Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t Get32(const TBytes& bytes, uint64_t offset) {
    // The top byte is widened to unsigned first, as 0x80 or more shifted by 24 would not fit an
    // int.
    return bytes.at(offset) | (bytes.at(offset + 1) << 8) | (bytes.at(offset + 2) << 16) |
           (static_cast<uint32_t>(bytes.at(offset + 3)) << 24);
}

std::vector<std::vector<std::string>> ReadTabTable(const std::string& name, size_t columns, bool header) {
    std::ifstream in(VolumeDataFolder() + "/" + name);
    if (!in)
        throw std::runtime_error("missing " + name);
    std::vector<std::vector<std::string>> table;
    std::string line;
    if (header)
        std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream stream(line);
        std::string cell;
        // An empty cell between two tabs is kept, but one after the last tab is not, so a line
        // with an empty last column fails the count below, as does a blank line.
        while (std::getline(stream, cell, '\t'))
            cells.push_back(cell);
        if (cells.size() != columns)
            throw std::runtime_error("bad line in " + name + ": " + line);
        table.push_back(std::move(cells));
    }
    return table;
}

std::vector<TListingRow> ReadListing(const std::string& name) {
    std::vector<TListingRow> rows;
    for (const std::vector<std::string>& c : ReadTabTable(name, 9, true))
        rows.push_back({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]});
    return rows;
}

std::string FormatUtc(const FILETIME& time) {
    if (IsEmptyFileTime(time))
        return "0";
    const TSystemTime st = FileTimeTicksToSystemTime(FileTimeTicks(time));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", st.Year, st.Month, st.Day, st.Hour,
                  st.Minute, st.Second, st.Millisecond);
    return text;
}

// Builds each path from its parent's, which must come earlier in the list; otherwise at() throws.
// With "Photos" under 0 and "2019" under 1, the second path is "/Photos" + "/2019".
std::vector<std::string> EntryPaths(const std::vector<TVolumeEntry>& entries) {
    std::vector<std::string> paths;
    for (const TVolumeEntry& entry : entries) {
        std::string parent = entry.ParentId == 0 ? "" : paths.at(entry.ParentId - 1);
        paths.push_back(parent + "/" + entry.Name);
    }
    return paths;
}

std::vector<TListingRow> ListEntries(const std::vector<TVolumeEntry>& entries,
                                     const std::vector<TListingRow>& expected) {
    const std::vector<std::string> paths = EntryPaths(entries);
    std::vector<TListingRow> rows;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TVolumeEntry& e = entries[i];
        const TListingRow* want = i < expected.size() ? &expected[i] : nullptr;
        // A "-" in the expected row marks a time the test does not check. Copying it into the
        // actual row makes the two compare equal; entries beyond the expected rows keep their real
        // times.
        auto unlessUnchecked = [&](std::string value, const std::string TListingRow::*column) {
            return want && want->*column == "-" ? std::string("-") : value;
        };
        rows.push_back({paths[i], (e.Attributes & kVolumeDirectoryAttribute) ? "D" : "F",
                        std::to_string(e.LogicalSize), std::to_string(e.AllocatedSize),
                        std::to_string(e.Attributes), e.Win32ActionsSafe ? "1" : "0",
                        unlessUnchecked(FormatUtc(e.CreationTime), &TListingRow::Created),
                        unlessUnchecked(FormatUtc(e.LastAccessTime), &TListingRow::Accessed),
                        unlessUnchecked(FormatUtc(e.LastWriteTime), &TListingRow::Written)});
    }
    return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TListingRow.
void PrintTo(const TListingRow& row, std::ostream* out) {
    *out << row.Path << " | " << row.Type << " | " << row.Size << " | " << row.Allocated << " | "
         << row.Attributes << " | " << row.Safe << " | " << row.Created << " | " << row.Accessed << " | "
         << row.Written;
}

// Paths and Entries run in parallel. The pointer refers into Entries and lasts only as long as
// that vector is left unchanged; an unknown path gives null.
const TVolumeEntry* TReadResult::Find(const std::string& path) const {
    for (size_t i = 0; i < Paths.size(); ++i)
        if (Paths[i] == path)
            return &Entries[i];
    return nullptr;
}

std::string DescribeErrors(const std::vector<TVolumeReaderError>& errors) {
    std::string text;
    for (const auto& e : errors)
        text += e.Path + " | " + e.MessageText + " | " + std::to_string(e.ErrorCode) + "\n";
    return text;
}

// An empty result means that Process finished; whatever it throws is returned as text, so a test
// can go on to look at the entries read until then.
std::string ProcessFailure(TVolumeMetadataReader& reader) {
    try {
        reader.Process();
    } catch (...) {
        return DescribeException(std::current_exception());
    }
    return {};
}

} // namespace bh::test
