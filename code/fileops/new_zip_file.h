#pragma once
// The archive file of one ZIP command: created new as the 22-byte empty
// archive before anything is packed, so that the name is taken, and removed
// again only while it is still the file the command made.

#include "platform/file_time.h"

#include <cstdint>
#include <string>

namespace bh {

// What identifies the archive file between two looks at it.
struct TZipFileIdentity {
    std::string Path;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    FILETIME LastWriteTime;
};

// Creates the folder of FileName with its missing parents, then the empty
// archive as a new file under the first name of FileName's numbered
// sequence ("name.zip", "name (1).zip", ...) that nothing holds: an entry
// that appears meanwhile is never replaced, and no symbolic link is
// followed. Returns the file made. Raises EFCreateError.
TZipFileIdentity CreateNewEmptyZipFile(const std::string& fileName);

// The identity of the regular file at Path (not through a symbolic link); false when there is none.
bool GetZipFileIdentity(const std::string& path, TZipFileIdentity& identity);

// Removes the file at identity.Path when it is still that file (device,
// inode, size and time of its last change); false when it is not, is gone,
// or cannot be removed.
bool DeleteZipFileIfUnchanged(const TZipFileIdentity& identity);

} // namespace bh
