#include "platform/file_attributes.h"

#include <sys/stat.h>

namespace bh {

uint32_t SynthesizeFileAttributes(std::string_view name, TFileKind kind, uint32_t mode, uint64_t size,
                                  uint64_t allocatedSize, bool compressed) {
    uint32_t attributes = 0;
    if (kind == fkDirectory)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (kind == fkSymbolicLink)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    // Only file data can be sparse: a symbolic link's size is its target's
    // length and a folder's size is the file system's bookkeeping.
    if (kind == fkFile && allocatedSize < size)
        attributes |= FILE_ATTRIBUTE_SPARSE_FILE;
    if (compressed)
        attributes |= FILE_ATTRIBUTE_COMPRESSED;
    if (!name.empty() && name.front() == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if ((mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

} // namespace bh
