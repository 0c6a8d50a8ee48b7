#pragma once
// One planned permanent removal, and one file that stayed after a deletion.

#include "platform/file_time.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bh {

constexpr int32_t kNoPlannedParent = -1;

struct TDirectDeleteEntry {
    // The full path; with a Parent, the entry's name in that planned folder.
    std::string Path;
    bool IsDirectory = false;
    // Index of the requested path the entry belongs to.
    int32_t RootIndex = 0;
    // The entry was a symbolic link when it was listed: only the link goes,
    // nothing behind it.
    bool IsSymbolicLink = false;
    // Device and inode when it was listed; 0 and 0 when not known. An entry
    // found with other numbers is refused, and so is one of the same numbers
    // with another birth time or, without one, another inode generation
    // (a new entry that took the freed inode number); those two are compared
    // when they were recorded.
    uint64_t Device = 0;
    uint64_t Inode = 0;
    FILETIME BirthTime{};
    uint64_t Generation = 0;
    // The plan's index of the folder the entry lies in, which comes before
    // it, or kNoPlannedParent. Entries below a planned folder keep their
    // names, not their paths, so that a deep tree costs its names however
    // long its paths grow.
    int32_t Parent = kNoPlannedParent;
};

// The full path of the plan's entry at `index`.
std::string PlannedEntryPath(std::span<const TDirectDeleteEntry> plan, size_t index);

// What a permanent deletion does with a planned folder that holds entries
// the plan does not name (written there since it was listed).
enum class TLateContent {
    lcRemove, // they go too, and the folder with them
    lcKeep,   // they stay, and so does the folder
};

struct TDirectDeleteFailure {
    std::string Path;
    DWORD ErrorCode = 0; // 0 when the file was only found remaining
};

} // namespace bh
