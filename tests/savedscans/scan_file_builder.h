#pragma once
// Saved-scan files made by hand, field by field from the format's rules and
// independently of the program's writer: headers of any version, records
// keyed by a path's digest, delta blocks and trailers.

#include "platform/guid.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bh::test {

struct HeaderFields {
    int32_t Version = 11;
    uint32_t Flags = 0x8; // keys keep case
    uint32_t Serial = 0;
    std::u16string DisplayName{};
    int64_t NumFolders = 0;
    int64_t NumFiles = 0;
    double CreateDate = 45000.25;
    std::string RootFolder = "/data";
    std::string VolumeRoot;
    uint8_t HashSize = 8;
    TGUID ArtifactId{};
    uint8_t Kind = 0;
    TGUID BaseArtifactId{};
    std::string Hint{};
    TGUID ScheduleId{};
    std::string ScheduleName{};
};

struct RecordFields {
    std::string Path; // the key is made from it
    bool Folder = false;
    uint32_t Attributes = 0x20;
    int64_t Size = 0;
    int64_t Allocated = 0;
    // Folders: total size, files, folders, compressed, total allocated, own
    // size, own allocated, own files, own subfolders.
    int64_t Sums[9] = {};
};

// Little-endian appends.
void AppendU8(std::string& out, uint8_t v);
void AppendU16(std::string& out, uint16_t v);
void AppendU32(std::string& out, uint32_t v);
void AppendI64(std::string& out, int64_t v);
void AppendF64(std::string& out, double v);
void AppendF32(std::string& out, float v);
// A count byte and the fewest low-order bytes, the largest value of each width taking one more.
void AppendExtended(std::string& out, uint64_t v, unsigned maxBytes);
void AppendUtf16Short(std::string& out, const std::u16string& text);
void AppendUtf8Short(std::string& out, const std::string& text);
void AppendUtf8Long(std::string& out, const std::string& text);
void AppendGuid(std::string& out, const TGUID& guid);

// The canonical (big-endian) XXH64 digest of the path's key text: one
// trailing "/" left out, upper-cased by character unless keys keep case.
std::string CanonicalDigest(const std::string& path, bool keysKeepCase);

std::string MakeHeader(const HeaderFields& h);
std::string MakeRecord(const HeaderFields& h, const RecordFields& r);
std::string MakeDeltaBlock(int64_t folders, int64_t files, int64_t deleted, uint32_t version = 1);
// The 8 stored bytes of a deleted key.
std::string DeletedKey(const std::string& path, bool keysKeepCase);
std::string MakeTrailer(const std::vector<std::pair<std::string, int64_t>>& folders, uint32_t version = 2);

// A whole full artifact: header (counts filled in), folder records, file
// records and, from version 6, the trailer.
std::string MakeFullFile(HeaderFields h, const std::vector<RecordFields>& folders,
                         const std::vector<RecordFields>& files,
                         const std::vector<std::pair<std::string, int64_t>>& trailer = {});

TGUID GuidOf(uint32_t n);

} // namespace bh::test
