#pragma once
// The flat output of the FAT32 and exFAT readers: one record per file or
// folder, and one per problem that did not stop the scan.

#include "platform/file_time.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

enum TVolumeFileSystem : uint8_t { vfsUnknown = 0, vfsFat32 = 1, vfsExFat = 2 };

// "FAT32", "exFAT" or "unknown".
std::string GetVolumeFileSystemName(TVolumeFileSystem fileSystem);

constexpr uint32_t kVolumeDirectoryAttribute = 0x10;
constexpr uint32_t kVolumeNormalAttribute = 0x80;

// Ids are 1, 2, 3, ... in list order; ParentId is 0 for the children of the
// volume's root directory, else the Id of a folder entry earlier in the list.
// Entries are in breadth-first order, the children of one folder together.
struct TVolumeEntry {
    uint32_t Id = 0;
    uint32_t ParentId = 0;
    std::string Name;        // never empty
    uint32_t Attributes = 0; // Windows attribute bits; 0x10 marks a folder, 0x80 stands for none
    uint64_t LogicalSize = 0;
    uint64_t AllocatedSize = 0;
    FILETIME CreationTime; // UTC, all zero when not recorded
    FILETIME LastAccessTime;
    FILETIME LastWriteTime;
    bool Win32ActionsSafe = true; // IsWin32SafeName of Name
};

// Path is volume-relative and begins with "/" (a folder's ends with "/", the
// root directory is "/"); the readers always record ERROR_FILE_CORRUPT.
struct TVolumeReaderError {
    std::string Path;
    uint32_t ErrorCode = 0;
    std::string MessageText;
    bool Win32ActionsSafe = true; // IsWin32SafePath of Path
};

// Entries so far, folders among them, bytes read, metadata bytes announced (0 until announced).
using TVolumeProgressProc =
    std::function<void(int32_t entries, uint32_t folders, uint64_t bytesRead, uint64_t totalMetadataBytes)>;
using TVolumeCancelledFunc = std::function<bool()>;

} // namespace bh
