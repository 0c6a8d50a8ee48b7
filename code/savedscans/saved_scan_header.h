#pragma once
// The header of a saved-scan file (".scan" full artifacts and ".diff"
// deltas), its flags and the identity of an artifact, with the reading and
// writing of the header's bytes.

#include "platform/file_time.h"
#include "platform/guid.h"
#include "platform/stream.h"
#include "savedscans/path_hash.h"

#include <cstdint>
#include <string>

namespace bh {

enum TScanArtifactKind : uint8_t { sakFull = 0, sakDelta = 1 };

// Bits of the header's Flags.
constexpr uint32_t kScanFlagAutomatic = 0x1; // an automatic snapshot
constexpr uint32_t kScanFlagScheduled = 0x2; // the result of a scheduled run
constexpr uint32_t kScanFlagPartial = 0x4;   // some folders could not be read
constexpr uint32_t kScanFlagKeysKeepCase = 0x8;
// VolumeSerialNumber names the file system and the folder of it that the
// mount showed (a bind mount, a btrfs subvolume); without this bit it is the
// whole file system's.
constexpr uint32_t kScanFlagSerialOfMountFolder = 0x10;

// The version written; versions 1 to it are read.
constexpr int32_t kSavedScanVersion = 11;

struct TScanHeader {
    int32_t Version = 0;
    uint8_t HashSize = 0;
    // Not stored: the file the header was read from.
    std::string FileName;
    std::string DisplayName;
    // Local days; readers of a file's header give the file's creation time.
    TDateTime CreateDate = 0;
    TDateTime FileCreateDateUtc = 0; // not stored
    std::string RootFolder;
    std::string VolumeRoot;
    uint32_t Flags = 0;
    uint32_t VolumeSerialNumber = 0;
    int64_t NumFiles = 0;
    int64_t NumFolders = 0;
    TGUID ArtifactId;
    TScanArtifactKind ArtifactKind = sakFull;
    TGUID BaseArtifactId;
    std::string BaseFileNameHint;
    TGUID ScheduleId;
    std::string ScheduleName;

    // Every record carries the entry's path (version 9, and deltas of version 10).
    bool StoresEntryPaths() const;
    // How the artifact's keys were made from paths.
    TPathKeys GetPathKeys() const;
};

// The identity handed to a writer.
struct TScanArtifactMetadata {
    TGUID ArtifactId; // empty: the writer creates one
    TScanArtifactKind ArtifactKind = sakFull;
    TGUID BaseArtifactId;
    std::string BaseFileNameHint;
    TGUID ScheduleId;
    std::string ScheduleName;
};

// A cleared full-artifact identity with a new ArtifactId; raises EOSError
// "Could not create a saved-scan artifact identifier." when none can be made.
TScanArtifactMetadata CreateScanArtifactMetadata();
TGUID CreateArtifactId();

// Reads and checks the header at the start of the stream and leaves the
// stream after it. A file stream gives FileName; the dates stay as stored.
TScanHeader ReadScanHeader(TStream& stream);

// Writes a header of Header.Version (4 and later) at the stream's position.
void WriteScanHeader(TStream& stream, const TScanHeader& header);

void WriteGuid(TStream& stream, const TGUID& guid);
TGUID ReadGuid(TStream& stream);

} // namespace bh
