/*
 * Reads and writes the binary header that opens a saved-scan file, field by field in a fixed
 * order, with the version deciding which fields are present. Reading rewinds the stream, rejects a
 * bad signature, version, hash size or kind as it meets them, and ends by holding a full
 * artifact's claimed counts against the bytes left. Writing follows the same order and version
 * tests from version 4 on, so a field added to one side must be added to the other at the same
 * place.
 */
#include "savedscans/saved_scan_header.h"

#include "foundation/stream_helper.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/text.h"
#include "savedscans/saved_scan_text.h"

#include <limits>

namespace bh {

namespace {

constexpr char kSignature[4] = {'B', 'H', 'K', 'N'};

// The smallest records a full artifact of this header can hold.
struct TMinimumRecordBytes {
    int64_t File = 0;
    int64_t Folder = 0;
};

// A lower bound built from the header alone, so Version, HashSize and ArtifactKind must be set
// first. For a full artifact of version 11 with 8-byte hashes a file takes 8 + 3 = 11 bytes and a
// folder 11 + 7 + 2 = 20; in version 9 the stored paths raise these to 15 and 24.
TMinimumRecordBytes MinimumRecordBytes(const TScanHeader& header) {
    TMinimumRecordBytes bytes;
    bytes.File = header.HashSize + 3;
    if (header.StoresEntryPaths())
        bytes.File += 4;
    if (header.Version <= 2)
        bytes.File += 12;
    bytes.Folder = bytes.File + 7;
    if (header.Version >= 2)
        bytes.Folder += 2;
    return bytes;
}

// Stops damaged counts before a loader relies on them. The stream must stand just after the
// header, since the bytes from there on are what the records have to fit in.
void CheckCounts(TStream& stream, const TScanHeader& header) {
    if (header.NumFolders < 0 || header.NumFiles < 0)
        throw Exception("Saved scan has negative entry counts. Folders=" + std::to_string(header.NumFolders) +
                        "; Files=" + std::to_string(header.NumFiles) + ".");
    int64_t total = 0;
    // Both counts are non-negative here, but their sum can still leave the 64-bit range, so it is
    // checked before being compared with the limit.
    if (__builtin_add_overflow(header.NumFolders, header.NumFiles, &total))
        throw Exception("Saved scan entry count overflow");
    if (total > std::numeric_limits<int32_t>::max())
        throw Exception("Saved scan has too many entries for this application: " + std::to_string(total) +
                        ".");
    // A delta stores records only for changed folders and files, so its remaining bytes say
    // nothing about the header's counts.
    if (header.ArtifactKind == sakDelta)
        return;
    const TMinimumRecordBytes minimum = MinimumRecordBytes(header);
    int64_t folderBytes = 0, fileBytes = 0, needed = 0;
    // Two folders and three files in version 11 with 8-byte hashes need 2 * 20 + 3 * 11 = 73
    // bytes; with 72 left the header is refused, with 73 or more it passes.
    if (__builtin_mul_overflow(header.NumFolders, minimum.Folder, &folderBytes) ||
        __builtin_mul_overflow(header.NumFiles, minimum.File, &fileBytes) ||
        __builtin_add_overflow(folderBytes, fileBytes, &needed))
        throw Exception("Saved scan minimum record size overflow");
    const int64_t remaining = RemainingBytes(stream);
    if (remaining < needed)
        throw Exception("Saved scan entry counts exceed the remaining data. Folders=" +
                        std::to_string(header.NumFolders) + "; Files=" + std::to_string(header.NumFiles) +
                        "; MinimumRecordBytes=" + std::to_string(needed) +
                        "; RemainingBytes=" + std::to_string(remaining) + ".");
}

std::string ReadUtf16ShortText(TStream& stream) {
    return Utf16ToUtf8(TStreamHelper::ReadWideString(stream));
}

} // namespace

// False for both kinds of version 11 and for full artifacts of version 10. The answer depends on
// ArtifactKind, so it holds only once that field is read.
bool TScanHeader::StoresEntryPaths() const {
    return Version == 9 || (Version == 10 && ArtifactKind == sakDelta);
}

// Headers before version 4 store no flags, so their Flags stay 0 and they count as Folded.
TPathKeys TScanHeader::GetPathKeys() const {
    return (Flags & kScanFlagKeysKeepCase) ? TPathKeys::KeepCase : TPathKeys::Folded;
}

TGUID CreateArtifactId() {
    TGUID id;
    if (!CreateGuid(id))
        throw EOSError("Could not create a saved-scan artifact identifier.", ERROR_GEN_FAILURE);
    return id;
}

TScanArtifactMetadata CreateScanArtifactMetadata() {
    TScanArtifactMetadata metadata;
    metadata.ArtifactId = CreateArtifactId();
    return metadata;
}

// Written part by part, 4 + 2 + 2 + 8 = 16 bytes, so that the layout in the file does not depend
// on the struct's layout in memory. ReadGuid must take the parts in the same order.
void WriteGuid(TStream& stream, const TGUID& guid) {
    TStreamHelper::WriteCardinal(stream, guid.Data1);
    TStreamHelper::WriteWord(stream, guid.Data2);
    TStreamHelper::WriteWord(stream, guid.Data3);
    for (uint8_t b : guid.Data4)
        TStreamHelper::WriteByte(stream, b);
}

TGUID ReadGuid(TStream& stream) {
    TGUID guid;
    guid.Data1 = TStreamHelper::ReadCardinal(stream);
    guid.Data2 = TStreamHelper::ReadWord(stream);
    guid.Data3 = TStreamHelper::ReadWord(stream);
    for (uint8_t& b : guid.Data4)
        b = TStreamHelper::ReadByte(stream);
    return guid;
}

TScanHeader ReadScanHeader(TStream& stream) {
    TScanHeader header;
    // Versions before 7 store no hash size, so this value stands for them.
    header.HashSize = 8;
    stream.SetPosition(0);
    if (TStreamHelper::ReadAnsiChars(stream, 4) != std::string_view(kSignature, 4))
        throw Exception("Unexpected scan file signature");
    // A stored number too large for int32_t turns negative in the cast and is refused by the test
    // for less than 1.
    header.Version = static_cast<int32_t>(TStreamHelper::ReadCardinal(stream));
    if (header.Version < 1 || header.Version > kSavedScanVersion)
        throw Exception("Unexpected scan file version: " + std::to_string(header.Version));
    // Versions 1 to 3 go straight from the version to the counts; flags, serial number and display
    // name keep their defaults.
    if (header.Version >= 4) {
        header.Flags = TStreamHelper::ReadCardinal(stream);
        header.VolumeSerialNumber = TStreamHelper::ReadCardinal(stream);
        TDisplayNameField field;
        const std::string bytes = TStreamHelper::ReadAnsiChars(stream, kDisplayNameFieldBytes);
        std::copy(bytes.begin(), bytes.end(), field.begin());
        header.DisplayName = ReadDisplayNameField(field);
    }
    header.NumFolders = TStreamHelper::ReadInt64(stream);
    header.NumFiles = TStreamHelper::ReadInt64(stream);
    header.CreateDate = TStreamHelper::ReadDouble(stream);
    // Up to version 8 the paths are UTF-16, later ones long UTF-8. The volume root exists from
    // version 5 on and stays empty before that.
    if (header.Version <= 8) {
        header.RootFolder = ReadUtf16ShortText(stream);
        if (header.Version >= 5)
            header.VolumeRoot = ReadUtf16ShortText(stream);
    } else {
        header.RootFolder = ReadLongUtf8(stream, "saved-scan root path");
        header.VolumeRoot = ReadLongUtf8(stream, "saved-scan volume root");
    }
    if (header.Version >= 7) {
        header.HashSize = TStreamHelper::ReadByte(stream);
        if (header.HashSize < 3 || header.HashSize > 8)
            throw EStreamError("Invalid saved-scan hash size: " + std::to_string(header.HashSize));
    }
    // Older files keep the default kind, sakFull, and empty identifiers.
    if (header.Version >= 8) {
        header.ArtifactId = ReadGuid(stream);
        const uint8_t kind = TStreamHelper::ReadByte(stream);
        // Checked before the cast, so that ArtifactKind holds one of the two named kinds.
        if (kind > sakDelta)
            throw EStreamError("Invalid saved-scan artifact kind");
        header.ArtifactKind = static_cast<TScanArtifactKind>(kind);
        header.BaseArtifactId = ReadGuid(stream);
        header.BaseFileNameHint = ReadShortUtf8(stream);
        header.ScheduleId = ReadGuid(stream);
        header.ScheduleName = ReadShortUtf8(stream);
    }
    // Comes last because it needs the version, hash size and kind, and a stream that has passed
    // the whole header.
    CheckCounts(stream, header);
    if (auto* file = dynamic_cast<TFileStream*>(&stream))
        header.FileName = file->GetFileName();
    return header;
}

void WriteScanHeader(TStream& stream, const TScanHeader& header) {
    TStreamHelper::WriteAnsiChars(stream, std::string_view(kSignature, 4));
    TStreamHelper::WriteCardinal(stream, static_cast<uint32_t>(header.Version));
    TStreamHelper::WriteCardinal(stream, header.Flags);
    TStreamHelper::WriteCardinal(stream, header.VolumeSerialNumber);
    const TDisplayNameField field = MakeDisplayNameField(header.DisplayName);
    TStreamHelper::WriteAnsiChars(
        stream, std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
    TStreamHelper::WriteInt64(stream, header.NumFolders);
    TStreamHelper::WriteInt64(stream, header.NumFiles);
    TStreamHelper::WriteDouble(stream, header.CreateDate);
    // These version tests mirror those in ReadScanHeader; a mismatch would shift every field after
    // it.
    if (header.Version <= 8) {
        TStreamHelper::WriteWideString(stream, Utf8ToUtf16(header.RootFolder));
        if (header.Version >= 5)
            TStreamHelper::WriteWideString(stream, Utf8ToUtf16(header.VolumeRoot));
    } else {
        WriteLongUtf8(stream, header.RootFolder, "saved-scan root path");
        WriteLongUtf8(stream, header.VolumeRoot, "saved-scan volume root");
    }
    // Written as given, while the reader accepts only 3 to 8, so the caller must have set it.
    if (header.Version >= 7)
        TStreamHelper::WriteByte(stream, header.HashSize);
    if (header.Version >= 8) {
        WriteGuid(stream, header.ArtifactId);
        TStreamHelper::WriteByte(stream, header.ArtifactKind);
        WriteGuid(stream, header.BaseArtifactId);
        WriteShortUtf8(stream, header.BaseFileNameHint, "Base file name hint");
        WriteGuid(stream, header.ScheduleId);
        WriteShortUtf8(stream, header.ScheduleName, "Schedule name");
    }
}

} // namespace bh
