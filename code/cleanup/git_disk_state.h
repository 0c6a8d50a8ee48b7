#pragma once
// What a repository's folder holds on disk, as one token read without Git:
// every entry below the folder (its Git folder and ignored folders too) by
// its path, type, permissions, owner, inode, size and times, and, for a
// regular file changed too recently for its times to show a later change
// (within kGitRacyMarginTicks of `since`, as Git's own "racy" files), its
// bytes. The loose objects and packs of an object store are left out (only
// their folders' kinds count): named by their bytes, they never change once
// written, and what the review says rests on the references, reflogs, index
// and work tree that name them. Read before the inspection's Git calls and
// again at the removal from the same `since`, an equal token says that
// nothing Git looked at changed since: the review's answer still holds. The
// folder's own status is left out (a rename changes it). No token where it
// cannot tell: recent files larger than kGitDiskStateBytesLimit in all, a
// folder or recent file it cannot read, another file system inside, a folder
// deeper than kMaximumGitDiskStateDepth.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

// A file whose times are this close to `since`, or later, is read.
constexpr uint64_t kGitRacyMarginTicks = uint64_t(3) * 10'000'000;
constexpr int64_t kGitDiskStateBytesLimit = int64_t(16) << 20;
constexpr int kMaximumGitDiskStateDepth = 512;

struct TGitDiskState {
    std::string Token; // lower-case hexadecimal SHA-256; "" when it cannot tell
    bool Stopped = false;
};

enum class TGitDiskStatePart { dpGitFolder, dpWorkTree };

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
    TGitDiskState Result();

private:
    struct TImpl;
    const int fDirFd;
    std::unique_ptr<TImpl> fImpl;
};

// Both parts at once.
TGitDiskState ReadGitDiskState(int dirFd, uint64_t since, const std::function<bool()>& isStopped);

} // namespace bh
