/*
 * Builds saved-scan files as byte strings in memory. The append functions each add one value to
 * the end of the caller's string, MakeHeader and MakeRecord put them together as the version
 * demands, and MakeFullFile joins header, records and trailer in file order. Nothing is kept
 * between calls. A record's layout depends on the header's version, flags, hash size and kind, so
 * both must be made from the same HeaderFields.
 */
#include "savedscans/scan_file_builder.h"

#include "platform/text.h"

#include <cstring>
#include <xxhash.h>

namespace bh::test {

void AppendU8(std::string& out, uint8_t v) {
    out.push_back(static_cast<char>(v));
}
void AppendU16(std::string& out, uint16_t v) {
    AppendU8(out, static_cast<uint8_t>(v));
    AppendU8(out, static_cast<uint8_t>(v >> 8));
}
void AppendU32(std::string& out, uint32_t v) {
    AppendU16(out, static_cast<uint16_t>(v));
    AppendU16(out, static_cast<uint16_t>(v >> 16));
}
void AppendI64(std::string& out, int64_t v) {
    AppendU32(out, static_cast<uint32_t>(v));
    // Shifted as unsigned, so a negative value keeps its bit pattern: -1 gives eight FF bytes.
    AppendU32(out, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}
void AppendF64(std::string& out, double v) {
    uint64_t bits;
    // Copying the bytes takes over the bit pattern unchanged, where a cast would convert the
    // number.
    std::memcpy(&bits, &v, 8);
    AppendI64(out, static_cast<int64_t>(bits));
}
void AppendF32(std::string& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    AppendU32(out, bits);
}

void AppendExtended(std::string& out, uint64_t v, unsigned maxBytes) {
    // Zero is the count byte 0 alone, with no value bytes after it.
    if (v == 0) {
        AppendU8(out, 0);
        return;
    }
    unsigned n = 1;
    // 254 fits one byte and gives 01 FE; 255 is the largest of that width and moves on to two,
    // giving 02 FF 00. Testing n against maxBytes first keeps the shift at 56 or less, as a shift
    // by 64 would be undefined.
    while (n < maxBytes && v >= (uint64_t{1} << (8 * n)) - 1)
        ++n;
    AppendU8(out, static_cast<uint8_t>(n));
    for (unsigned i = 0; i < n; ++i)
        AppendU8(out, static_cast<uint8_t>(v >> (8 * i)));
}

void AppendUtf16Short(std::string& out, const std::u16string& text) {
    // 255 in the length byte announces a 16-bit length, so a text of exactly 255 units already
    // needs the long form: FF FF 00. The length counts UTF-16 units, not bytes.
    if (text.size() < 255) {
        AppendU8(out, static_cast<uint8_t>(text.size()));
    } else {
        AppendU8(out, 255);
        AppendU16(out, static_cast<uint16_t>(text.size()));
    }
    for (char16_t unit : text)
        AppendU16(out, unit);
}

void AppendUtf8Short(std::string& out, const std::string& text) {
    // The same escape as for UTF-16, but here the length counts bytes, so a non-ASCII character
    // adds more than one.
    if (text.size() < 255) {
        AppendU8(out, static_cast<uint8_t>(text.size()));
    } else {
        AppendU8(out, 255);
        AppendU16(out, static_cast<uint16_t>(text.size()));
    }
    out += text;
}

void AppendUtf8Long(std::string& out, const std::string& text) {
    AppendU32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

void AppendGuid(std::string& out, const TGUID& guid) {
    // The first three parts are stored as little-endian numbers, the last eight bytes in the order
    // they stand.
    AppendU32(out, guid.Data1);
    AppendU16(out, guid.Data2);
    AppendU16(out, guid.Data3);
    out.append(reinterpret_cast<const char*>(guid.Data4), 8);
}

std::string CanonicalDigest(const std::string& path, bool keysKeepCase) {
    std::string text = path;
    // Makes "/a/" and "/a" share one key.
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    if (!keysKeepCase)
        text = UpperCase(text);
    XXH64_canonical_t canonical;
    // The canonical form has the same byte order on any machine, which MakeRecord relies on when
    // it cuts the digest.
    XXH64_canonicalFromHash(&canonical, XXH64(text.data(), text.size(), 0));
    return std::string(reinterpret_cast<const char*>(canonical.digest), 8);
}

std::string MakeHeader(const HeaderFields& h) {
    std::string out = "BHKN";
    AppendU32(out, static_cast<uint32_t>(h.Version));
    if (h.Version >= 4) {
        AppendU32(out, h.Flags);
        AppendU32(out, h.Serial);
        // A fixed field of 256 UTF-16 units filled up with zeros. A longer name is cut, and one of
        // 256 units has no terminating zero.
        std::string field(512, '\0');
        for (size_t i = 0; i < h.DisplayName.size() && i < 256; ++i) {
            field[2 * i] = static_cast<char>(h.DisplayName[i] & 0xFF);
            field[2 * i + 1] = static_cast<char>(h.DisplayName[i] >> 8);
        }
        out += field;
    }
    AppendI64(out, h.NumFolders);
    AppendI64(out, h.NumFiles);
    AppendF64(out, h.CreateDate);
    // Up to version 8 the paths are UTF-16 with a short length, later UTF-8 with a 32-bit length.
    // Versions below 5 have no volume root.
    if (h.Version <= 8) {
        AppendUtf16Short(out, Utf8ToUtf16(h.RootFolder));
        if (h.Version >= 5)
            AppendUtf16Short(out, Utf8ToUtf16(h.VolumeRoot));
    } else {
        AppendUtf8Long(out, h.RootFolder);
        AppendUtf8Long(out, h.VolumeRoot);
    }
    if (h.Version >= 7)
        AppendU8(out, h.HashSize);
    if (h.Version >= 8) {
        AppendGuid(out, h.ArtifactId);
        AppendU8(out, h.Kind);
        AppendGuid(out, h.BaseArtifactId);
        AppendUtf8Short(out, h.Hint);
        AppendGuid(out, h.ScheduleId);
        AppendUtf8Short(out, h.ScheduleName);
    }
    return out;
}

std::string MakeRecord(const HeaderFields& h, const RecordFields& r) {
    // Headers before version 4 store no flags, so their keys are made in upper case whatever
    // h.Flags says.
    const bool keepCase = h.Version >= 4 && (h.Flags & 0x8) != 0;
    const uint8_t hashSize = h.Version >= 7 ? h.HashSize : 8;
    // Keeps the low-order end of the big-endian digest: a hash size of 4 drops the first 4 bytes.
    // A size above 8 makes substr throw.
    std::string out = CanonicalDigest(r.Path, keepCase).substr(8 - hashSize);
    // Version 9 stores the path in its records, version 10 only in those of a delta; otherwise the
    // digest alone identifies the item.
    if (h.Version == 9 || (h.Version == 10 && h.Kind == 1))
        AppendUtf8Long(out, r.Path);
    AppendExtended(out, r.Attributes, 4);
    AppendExtended(out, static_cast<uint64_t>(r.Size), 8);
    AppendExtended(out, static_cast<uint64_t>(r.Allocated), 8);
    if (h.Version <= 2) {
        AppendF32(out, 45000.0f);
        AppendF32(out, 44000.0f);
        AppendF32(out, 45001.0f);
    }
    if (r.Folder)
        for (int i = 0; i < (h.Version >= 2 ? 9 : 7); ++i)
            AppendExtended(out, static_cast<uint64_t>(r.Sums[i]), 8);
    return out;
}

std::string MakeDeltaBlock(int64_t folders, int64_t files, int64_t deleted, uint32_t version) {
    std::string out = "DLTA";
    AppendU32(out, version);
    AppendI64(out, folders);
    AppendI64(out, files);
    AppendI64(out, deleted);
    return out;
}

std::string DeletedKey(const std::string& path, bool keysKeepCase) {
    return CanonicalDigest(path, keysKeepCase);
}

std::string MakeTrailer(const std::vector<std::pair<std::string, int64_t>>& folders, uint32_t version) {
    std::string payload;
    // The payload is built first because its byte size stands before it in the trailer.
    AppendU32(payload, static_cast<uint32_t>(folders.size()));
    for (const auto& [path, size] : folders) {
        if (version == 1)
            AppendUtf16Short(payload, Utf8ToUtf16(path));
        else
            AppendUtf8Long(payload, path);
        AppendI64(payload, size);
    }
    std::string out = "SFLD";
    AppendU32(out, version);
    AppendU32(out, static_cast<uint32_t>(payload.size()));
    return out + payload;
}

std::string MakeFullFile(HeaderFields h, const std::vector<RecordFields>& folders,
                         const std::vector<RecordFields>& files,
                         const std::vector<std::pair<std::string, int64_t>>& trailer) {
    // The counts are taken from the lists, whatever the caller set, so header and records agree. h
    // is a copy, so the caller's fields stay as they were.
    h.NumFolders = static_cast<int64_t>(folders.size());
    h.NumFiles = static_cast<int64_t>(files.size());
    std::string out = MakeHeader(h);
    for (const RecordFields& r : folders)
        out += MakeRecord(h, r);
    for (const RecordFields& r : files)
        out += MakeRecord(h, r);
    if (h.Version >= 6)
        out += MakeTrailer(trailer);
    return out;
}

TGUID GuidOf(uint32_t n) {
    TGUID guid;
    // Only this part depends on n, so different numbers give different ids, and even GuidOf(0) is
    // not the empty one.
    guid.Data1 = n;
    guid.Data2 = 0x1234;
    guid.Data3 = 0x4567;
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<uint8_t>(0xA0 + i);
    return guid;
}

} // namespace bh::test
