#pragma once
// What a repository's folder holds on disk, as one token read without Git:
// every entry below the folder (its Git folder and ignored folders too) by
// its path, type, permissions, owner, inode, size and times, and, for a
// regular file changed too recently for its times to show a later change
// (as Git's own "racy" files), its bytes: one stamped within the clock's lag
// of `since` on a file system stamped by this machine's clock, else within
// kGitRacyMarginTicks of it. The loose objects and packs of an object store
// are left out (only their folders' kinds count): named by their bytes,
// they never change once written, and what the review says rests on the
// references, reflogs, index and work tree that name them. Read before the
// inspection's Git calls (or beside them, where the times show that nothing
// read changed since) and again at the removal from the same `since`, an
// equal token says that nothing Git looked at changed since: the review's
// answer still holds. The folder's own status is left out (a rename changes
// it). No token where it cannot tell: recent files larger than
// kGitDiskStateBytesLimit in all, a folder or recent file it cannot read,
// another file system inside, a folder deeper than kMaximumGitDiskStateDepth.

#include "platform/clock_pair.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

// On a file system stamped by another clock (a share), a file whose times
// are this close to `since`, or later, is read.
constexpr uint64_t kGitRacyMarginTicks = uint64_t(3) * 10'000'000;
// How far behind the moment of a change the time it stamps may lie, on a
// file system that keeps times finer than seconds and stamps them with this
// machine's clock: the kernel's clock for file times moves in ticks of a few
// milliseconds. Whole-second times may lie up to kGitRacyMarginTicks behind.
constexpr uint64_t kGitClockLagTicks = uint64_t(100) * 10'000;
// How far the wall clock may seem set back between two reads of the clock
// pair (platform/clock_pair.h) when nobody set it: the pairs' own error.
constexpr int64_t kGitClockStepBackTicks = int64_t(10) * 10'000;
constexpr int64_t kGitDiskStateBytesLimit = int64_t(16) << 20;
constexpr int kMaximumGitDiskStateDepth = 512;

struct TGitDiskState {
    std::string Token; // lower-case hexadecimal SHA-256; "" when it cannot tell
    bool Stopped = false;
};

enum class TGitDiskStatePart { dpGitFolder, dpWorkTree };

// Whether an entry with these times (FILETIME ticks, stamped with this
// machine's clock) may have changed at `since` or later.
bool MayGitEntryHaveChangedSince(uint64_t written, uint64_t changed, uint64_t since);

// Whether the wall clock was set between the two pairs, so that times
// stamped after `earlier` may lie before its wall time: set back, or ahead
// past the clock's lag (a step back and one ahead again meanwhile).
bool WasGitClockSetBetween(const TClockPair& earlier, const TClockPair& later);

// The read in its two parts, the Git folder first, each read once, in that
// order: the inspection reads the rest beside its own reads of the Git folder.
class TGitDiskStateReader {
public:
    // The folder open on dirFd (for listing), kept open by the caller; `since` in FILETIME ticks.
    TGitDiskStateReader(int dirFd, uint64_t since, std::function<bool()> isStopped);
    ~TGitDiskStateReader();
    TGitDiskStateReader(const TGitDiskStateReader&) = delete;
    TGitDiskStateReader& operator=(const TGitDiskStateReader&) = delete;

    void Read(TGitDiskStatePart part);
    // After Read(part): whether an entry of that part (for the work tree,
    // the folder itself too) may have changed at `since` or later, by its
    // times. A part read beside Git's own reads of it tells what Git read
    // only when nothing in it did.
    bool MayHaveChangedSince(TGitDiskStatePart part) const;
    TGitDiskState Result();

private:
    struct TImpl;
    const int fDirFd;
    std::unique_ptr<TImpl> fImpl;
};

// Both parts at once.
TGitDiskState ReadGitDiskState(int dirFd, uint64_t since, const std::function<bool()>& isStopped);

} // namespace bh
