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

void CheckCounts(TStream& stream, const TScanHeader& header) {
    if (header.NumFolders < 0 || header.NumFiles < 0)
        throw Exception("Saved scan has negative entry counts. Folders=" + std::to_string(header.NumFolders) +
                        "; Files=" + std::to_string(header.NumFiles) + ".");
    int64_t total = 0;
    if (__builtin_add_overflow(header.NumFolders, header.NumFiles, &total))
        throw Exception("Saved scan entry count overflow");
    if (total > std::numeric_limits<int32_t>::max())
        throw Exception("Saved scan has too many entries for this application: " + std::to_string(total) +
                        ".");
    if (header.ArtifactKind == sakDelta)
        return;
    const TMinimumRecordBytes minimum = MinimumRecordBytes(header);
    int64_t folderBytes = 0, fileBytes = 0, needed = 0;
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

bool TScanHeader::StoresEntryPaths() const {
    return Version == 9 || (Version == 10 && ArtifactKind == sakDelta);
}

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

void WriteGuid(TStream& Stream, const TGUID& Guid) {
    TStreamHelper::WriteCardinal(Stream, Guid.Data1);
    TStreamHelper::WriteWord(Stream, Guid.Data2);
    TStreamHelper::WriteWord(Stream, Guid.Data3);
    for (uint8_t b : Guid.Data4)
        TStreamHelper::WriteByte(Stream, b);
}

TGUID ReadGuid(TStream& Stream) {
    TGUID guid;
    guid.Data1 = TStreamHelper::ReadCardinal(Stream);
    guid.Data2 = TStreamHelper::ReadWord(Stream);
    guid.Data3 = TStreamHelper::ReadWord(Stream);
    for (uint8_t& b : guid.Data4)
        b = TStreamHelper::ReadByte(Stream);
    return guid;
}

TScanHeader ReadScanHeader(TStream& Stream) {
    TScanHeader header;
    header.HashSize = 8;
    Stream.SetPosition(0);
    if (TStreamHelper::ReadAnsiChars(Stream, 4) != std::string_view(kSignature, 4))
        throw Exception("Unexpected scan file signature");
    header.Version = static_cast<int32_t>(TStreamHelper::ReadCardinal(Stream));
    if (header.Version < 1 || header.Version > kSavedScanVersion)
        throw Exception("Unexpected scan file version: " + std::to_string(header.Version));
    if (header.Version >= 4) {
        header.Flags = TStreamHelper::ReadCardinal(Stream);
        header.VolumeSerialNumber = TStreamHelper::ReadCardinal(Stream);
        TDisplayNameField field;
        const std::string bytes = TStreamHelper::ReadAnsiChars(Stream, kDisplayNameFieldBytes);
        std::copy(bytes.begin(), bytes.end(), field.begin());
        header.DisplayName = ReadDisplayNameField(field);
    }
    header.NumFolders = TStreamHelper::ReadInt64(Stream);
    header.NumFiles = TStreamHelper::ReadInt64(Stream);
    header.CreateDate = TStreamHelper::ReadDouble(Stream);
    if (header.Version <= 8) {
        header.RootFolder = ReadUtf16ShortText(Stream);
        if (header.Version >= 5)
            header.VolumeRoot = ReadUtf16ShortText(Stream);
    } else {
        header.RootFolder = ReadLongUtf8(Stream, "saved-scan root path");
        header.VolumeRoot = ReadLongUtf8(Stream, "saved-scan volume root");
    }
    if (header.Version >= 7) {
        header.HashSize = TStreamHelper::ReadByte(Stream);
        if (header.HashSize < 3 || header.HashSize > 8)
            throw EStreamError("Invalid saved-scan hash size: " + std::to_string(header.HashSize));
    }
    if (header.Version >= 8) {
        header.ArtifactId = ReadGuid(Stream);
        const uint8_t kind = TStreamHelper::ReadByte(Stream);
        if (kind > sakDelta)
            throw EStreamError("Invalid saved-scan artifact kind");
        header.ArtifactKind = static_cast<TScanArtifactKind>(kind);
        header.BaseArtifactId = ReadGuid(Stream);
        header.BaseFileNameHint = ReadShortUtf8(Stream);
        header.ScheduleId = ReadGuid(Stream);
        header.ScheduleName = ReadShortUtf8(Stream);
    }
    CheckCounts(Stream, header);
    if (auto* file = dynamic_cast<TFileStream*>(&Stream))
        header.FileName = file->GetFileName();
    return header;
}

void WriteScanHeader(TStream& Stream, const TScanHeader& Header) {
    TStreamHelper::WriteAnsiChars(Stream, std::string_view(kSignature, 4));
    TStreamHelper::WriteCardinal(Stream, static_cast<uint32_t>(Header.Version));
    TStreamHelper::WriteCardinal(Stream, Header.Flags);
    TStreamHelper::WriteCardinal(Stream, Header.VolumeSerialNumber);
    const TDisplayNameField field = MakeDisplayNameField(Header.DisplayName);
    TStreamHelper::WriteAnsiChars(
        Stream, std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
    TStreamHelper::WriteInt64(Stream, Header.NumFolders);
    TStreamHelper::WriteInt64(Stream, Header.NumFiles);
    TStreamHelper::WriteDouble(Stream, Header.CreateDate);
    if (Header.Version <= 8) {
        TStreamHelper::WriteWideString(Stream, Utf8ToUtf16(Header.RootFolder));
        if (Header.Version >= 5)
            TStreamHelper::WriteWideString(Stream, Utf8ToUtf16(Header.VolumeRoot));
    } else {
        WriteLongUtf8(Stream, Header.RootFolder, "saved-scan root path");
        WriteLongUtf8(Stream, Header.VolumeRoot, "saved-scan volume root");
    }
    if (Header.Version >= 7)
        TStreamHelper::WriteByte(Stream, Header.HashSize);
    if (Header.Version >= 8) {
        WriteGuid(Stream, Header.ArtifactId);
        TStreamHelper::WriteByte(Stream, Header.ArtifactKind);
        WriteGuid(Stream, Header.BaseArtifactId);
        WriteShortUtf8(Stream, Header.BaseFileNameHint, "Base file name hint");
        WriteGuid(Stream, Header.ScheduleId);
        WriteShortUtf8(Stream, Header.ScheduleName, "Schedule name");
    }
}

} // namespace bh
