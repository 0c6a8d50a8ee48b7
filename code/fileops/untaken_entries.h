#pragma once
// What a listing leaves out, by what it is: an entry that is not the user's
// own file, folder or link stays, and so does any folder that holds it. Each
// is told with its own sentence and count.

#include "platform/directory_enumerator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace bh {

enum class TUntaken : uint8_t {
    utUnreadable, // its status could not be read
    utSocket,
    utFifo,
    utDevice,
    utOtherUser, // another user's
    utChanged,   // changed after the listing (below a listed folder only)
};
constexpr size_t kUntakenKinds = 6;

// Entries, or the items holding them, counted by what they are.
struct TUntakenEntries {
    std::array<int64_t, kUntakenKinds> Counts{};

    void Add(TUntaken kind, int64_t count = 1) { Counts[static_cast<size_t>(kind)] += count; }
    void Add(const TUntakenEntries& other);
    int64_t Of(TUntaken kind) const { return Counts[static_cast<size_t>(kind)]; }
    int64_t Total() const;
};

// What the entry, as listed, is when a removal for `uid` may not take it:
// unreadable, a socket, FIFO or device, another user's; none for the user's
// own file, folder or link.
std::optional<TUntaken> UntakenOf(const TDirectoryEntry& entry, uint32_t uid);

} // namespace bh
