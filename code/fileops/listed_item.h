#pragma once
// One top-level entry of a folder as a clean-up's question listed it: what
// a planned removal takes (fileops/removal_plan.h) and checks again just
// before it goes.

#include "platform/entry_identity.h"
#include "platform/file_time.h"

#include <cstdint>
#include <string>

namespace bh {

struct TListedItem {
    std::string Name;
    bool IsFolder = false;
    // A link goes as a link, nothing behind it.
    bool IsSymbolicLink = false;
    // The entry's identity, size, modification and change time when it was
    // listed, for a check before it is removed.
    TEntryIdentity Identity{};
    uint64_t Size = 0;
    FILETIME LastWriteTime{};
    FILETIME ChangeTime{};
};

} // namespace bh
