/*
 * Decides which listed entries a removal must leave, giving each the first reason that fits, and
 * sums such counts.
 */
#include "fileops/untaken_entries.h"

#include "platform/file_status.h"

namespace bh {

void TUntakenEntries::Add(const TUntakenEntries& other) {
    for (size_t i = 0; i < kUntakenKinds; ++i)
        Counts[i] += other.Counts[i];
}

int64_t TUntakenEntries::Total() const {
    int64_t total = 0;
    for (const int64_t count : Counts)
        total += count;
    return total;
}

std::optional<TUntaken> UntakenOf(const TDirectoryEntry& entry, uint32_t uid) {
    // Must come first: the checks below read Status, which a failed stat leaves unfit to judge by.
    if (entry.StatError != ERROR_SUCCESS)
        return TUntaken::utUnreadable;
    switch (SpecialFileOf(entry.Status)) {
    case TSpecialFile::sfSocket:
        return TUntaken::utSocket;
    case TSpecialFile::sfFifo:
        return TUntaken::utFifo;
    case TSpecialFile::sfDevice:
        return TUntaken::utDevice;
    case TSpecialFile::sfNone:
        break;
    }
    if (entry.Status.Kind == fkOther)
        return TUntaken::utDevice;
    // Asked last, so another user's socket counts as utSocket, not utOtherUser.
    if (entry.Status.OwnerId != uid)
        return TUntaken::utOtherUser;
    return std::nullopt;
}

} // namespace bh
