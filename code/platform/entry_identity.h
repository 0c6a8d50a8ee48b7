#pragma once
// What makes an entry the one that was checked. Device and inode are not
// enough: a file system gives a freed inode number to the next entry it
// creates, so an entry deleted and another made under its name can share
// both. The entry's kind and its birth time (or, where the file system keeps
// no birth time, its inode generation) tell the two apart.

#include "platform/file_attributes.h"
#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/win32_error.h"

#include <cstdint>

namespace bh {

struct TEntryIdentity {
    TFileKind Kind = fkFile;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    FILETIME BirthTime{};    // empty when the file system keeps none
    uint64_t Generation = 0; // read only without a birth time; 0 when unknown

    // Nothing was recorded (device and inode 0).
    bool IsEmpty() const { return Device == 0 && Inode == 0; }
    // True when `found` is this entry: the same kind, device and inode, and
    // the same birth time and generation where this identity has them.
    bool SameEntry(const TEntryIdentity& found) const;
};

// The identity a status shows, without the generation.
TEntryIdentity EntryIdentityOf(const TFileStatus& status);
// Adds the generation of `name` in the folder open on dirFd ("" for dirFd
// itself) when the identity has no birth time; nothing when it has one.
void CompleteEntryIdentityAt(int dirFd, const char* name, TEntryIdentity& identity);
// The identity of `name` in the folder open on dirFd ("" for dirFd itself),
// not following a symbolic link; ERROR_SUCCESS or the failure of reading it.
DWORD ReadEntryIdentityAt(int dirFd, const char* name, TEntryIdentity& identity);

} // namespace bh
