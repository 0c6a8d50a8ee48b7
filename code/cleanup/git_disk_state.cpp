#include "cleanup/git_disk_state.h"

#include "foundation/sha256.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/file_times_clock.h"
#include "platform/read_only_file.h"
#include "platform/thread_pool.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <iterator>
#include <optional>
#include <vector>

namespace bh {

namespace {

constexpr size_t kReadChunk = 1 << 16;

// Appends "|" and the number (octal with base 8), as fmt's {} and {:o} give it.
void AppendField(std::string& line, uint64_t value, int base = 10) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value, base).ptr;
    line += '|';
    line.append(digits, end);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A folder of loose objects or packs in a Git folder's object store
// (.git/objects, or a removed submodule's below .git/modules). An object is
// named by the hash of its bytes and never changes once written, so what
// these folders gain or lose cannot change what the references, reflogs,
// index and work tree say: only their kind is part of the state.
bool IsObjectFolder(const std::string& relative, const std::string& name) {
    const bool store = relative == ".git/objects" ||
                       (relative.starts_with(".git/modules/") && relative.ends_with("/objects"));
    return store && (name == "pack" || (name.size() == 2 && IsHexDigit(name[0]) && IsHexDigit(name[1])));
}

// What the walks of one read share: what makes a file recent, the bytes
// read of recent files, whether an entry may have changed since the read's
// time, and the stop.
struct TWalkShared {
    TWalkShared(uint64_t since, bool thisClock, std::function<bool()> isStopped)
        : Since(since), ThisClock(thisClock),
          Recent(since > kGitRacyMarginTicks ? since - kGitRacyMarginTicks : 0),
          IsStopped(std::move(isStopped)) {}

    // Whether a later change could leave the file's times as they are: only
    // one stamped within the clock's lag of `since`, or later. Times of
    // another machine's clock (a share) are set beside ours with the whole
    // racy margin.
    bool IsRecent(uint64_t written, uint64_t changed) const {
        return ThisClock ? MayGitEntryHaveChangedSince(written, changed, Since)
                         : std::max(written, changed) >= Recent;
    }

    bool IsStopRequested() {
        if (!Stopped && IsStopped && IsStopped())
            Stopped = true;
        return Stopped;
    }

    const uint64_t Since;
    const bool ThisClock;
    const uint64_t Recent;
    const std::function<bool()> IsStopped;
    std::atomic<bool> ChangedSince = false;
    std::atomic<int64_t> RecentBytes = 0;
    std::atomic<bool> Stopped = false;
    std::atomic<bool> Failed = false; // a walk could not tell: the others end too
};

// A folder's state: the hash of its entries' lines in name order, each
// folder's line ending in its own state. The top level's folders are read
// side by side, each by a walk of its own.
class TDiskStateWalk {
public:
    explicit TDiskStateWalk(TWalkShared& shared) : fShared(shared) {}

    // "" when the walk cannot tell, or was stopped. At the top, only the
    // entries of `part`.
    std::string Folder(int dirFd, uint64_t device, const std::string& relative, int depth,
                       std::optional<TGitDiskStatePart> part = std::nullopt) {
        if (fShared.Failed || fShared.IsStopRequested() || depth > kMaximumGitDiskStateDepth)
            return {};
        TDirectoryEnumerator listing;
        if (listing.List(dirFd, TListingDetail::Status) != ERROR_SUCCESS)
            return {};
        struct TEntry {
            std::string Name;
            TFileStatus Status;
            std::string Line;    // begins with the entry's path
            size_t Path = 0;     // the length of the path that begins Line
            bool Walked = false; // a folder whose state ends its line
            std::string State;
        };
        std::vector<TEntry> entries;
        for (const TDirectoryEntry& entry : listing.Entries()) {
            if (part && (entry.Name == ".git") != (*part == TGitDiskStatePart::dpGitFolder))
                continue;
            if (entry.StatError != ERROR_SUCCESS || entry.IsMountPoint || entry.Status.Device != device)
                return {};
            entries.push_back(
                {.Name = std::string(entry.Name), .Status = entry.Status, .Line = {}, .State = {}});
        }
        std::sort(entries.begin(), entries.end(),
                  [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
        size_t folders = 0;
        // Each line made in place: this runs for every entry of the work tree.
        for (TEntry& entry : entries) {
            std::string& line = entry.Line;
            line.reserve(relative.size() + entry.Name.size() + 96);
            if (!relative.empty())
                (line += relative) += '/';
            line += entry.Name;
            entry.Path = line.size();
            const TFileStatus& status = entry.Status;
            if (status.Kind == fkDirectory && IsObjectFolder(relative, entry.Name)) {
                line += "|objects";
                continue;
            }
            const uint64_t written = FileTimeTicks(status.LastWriteTime);
            const uint64_t changed = FileTimeTicks(status.ChangeTime);
            const bool recent = fShared.IsRecent(written, changed);
            if (recent)
                fShared.ChangedSince = true;
            AppendField(line, status.Mode, 8);
            for (const uint64_t field :
                 {uint64_t(status.OwnerId), status.Inode, status.Size, written, changed})
                AppendField(line, field);
            if (status.Kind == fkFile && recent) {
                std::string bytes;
                if (!Hash(dirFd, entry.Name, status, bytes))
                    return {};
                (line += '|') += bytes;
            }
            entry.Walked = status.Kind == fkDirectory;
            folders += entry.Walked ? 1 : 0;
        }
        const auto walk = [&](TEntry& entry) {
            const std::string path = entry.Line.substr(0, entry.Path);
            TUniqueFd child;
            if (OpenDirectoryAt(dirFd, entry.Name.c_str(), child) == ERROR_SUCCESS)
                entry.State = TDiskStateWalk(fShared).Folder(child.Get(), device, path, depth + 1);
            if (entry.State.empty())
                fShared.Failed = true;
        };
        if (depth == 0 && folders > 1) {
            std::vector<ITaskPtr> tasks;
            for (TEntry& entry : entries)
                if (entry.Walked)
                    tasks.push_back(TThreadPool::Default().Run([&walk, &entry] { walk(entry); }));
            WaitForAllTasks(tasks);
        } else {
            for (TEntry& entry : entries)
                if (entry.Walked) {
                    walk(entry);
                    if (entry.State.empty())
                        return {};
                }
        }
        TSha256 hash;
        for (const TEntry& entry : entries) {
            if (entry.Walked && entry.State.empty())
                return {};
            hash.Update(entry.Line);
            if (entry.Walked) {
                hash.Update("|");
                hash.Update(entry.State);
            }
            hash.Update(std::string_view("\0", 1));
        }
        return hash.FinalHex();
    }

private:
    // The SHA-256 of a recent file's bytes, read through its folder.
    bool Hash(int dirFd, const std::string& name, const TFileStatus& status, std::string& digest) {
        if (fShared.RecentBytes + static_cast<int64_t>(status.Size) > kGitDiskStateBytesLimit)
            return false;
        TReadOnlyFile file;
        TFileStatus opened;
        if (file.OpenAt(dirFd, name, rpSequential, &opened) != ERROR_SUCCESS || opened.Inode != status.Inode)
            return false;
        fBuffer.resize(kReadChunk);
        TSha256 hash;
        for (int64_t offset = 0;;) {
            if (fShared.IsStopRequested())
                return false;
            size_t read = 0;
            if (file.ReadAt(offset, fBuffer.data(), fBuffer.size(), read) != ERROR_SUCCESS)
                return false;
            if (read == 0)
                break;
            if (fShared.RecentBytes += static_cast<int64_t>(read);
                fShared.RecentBytes > kGitDiskStateBytesLimit)
                return false;
            hash.Update(fBuffer.data(), read);
            offset += static_cast<int64_t>(read);
        }
        digest = hash.FinalHex();
        return true;
    }

    TWalkShared& fShared;
    std::string fBuffer;
};

} // namespace

bool MayGitEntryHaveChangedSince(uint64_t written, uint64_t changed, uint64_t since) {
    constexpr uint64_t kTicksPerSecond = 10'000'000;
    const bool wholeSeconds = written % kTicksPerSecond == 0 && changed % kTicksPerSecond == 0;
    const uint64_t lag = wholeSeconds ? kGitRacyMarginTicks : kGitClockLagTicks;
    return std::max(written, changed) + lag >= since;
}

bool WasGitClockSetBetween(const TClockPair& earlier, const TClockPair& later) {
    const int64_t step = WallClockStepTicks(earlier, later);
    return step < -kGitClockStepBackTicks || step > static_cast<int64_t>(kGitClockLagTicks);
}

struct TGitDiskStateReader::TImpl {
    TImpl(uint64_t since, bool thisClock, std::function<bool()> isStopped)
        : Shared(since, thisClock, std::move(isStopped)) {}
    TWalkShared Shared;
    uint64_t Device = 0;
    bool Told = true;
    std::string Parts;                   // each part's state, in the order read
    bool ChangedSince[2] = {true, true}; // by part, once read
};

TGitDiskStateReader::TGitDiskStateReader(int dirFd, uint64_t since, std::function<bool()> isStopped)
    : fDirFd(dirFd),
      fImpl(std::make_unique<TImpl>(since, GetFileTimesClock(dirFd) != TFileTimesClock::ftcOther,
                                    std::move(isStopped))) {
    TFileStatus folder;
    fImpl->Told = StatAt(dirFd, "", folder) == ERROR_SUCCESS;
    fImpl->Device = folder.Device;
}

TGitDiskStateReader::~TGitDiskStateReader() = default;

void TGitDiskStateReader::Read(TGitDiskStatePart part) {
    if (!fImpl->Told)
        return;
    fImpl->Shared.ChangedSince = false;
    const std::string state = TDiskStateWalk(fImpl->Shared).Folder(fDirFd, fImpl->Device, {}, 0, part);
    fImpl->Told = !state.empty();
    fImpl->Parts += state + "\n";
    // The folder's own times show an entry of the top that went meanwhile.
    bool changed = fImpl->Shared.ChangedSince;
    if (part == TGitDiskStatePart::dpWorkTree) {
        TFileStatus folder;
        changed =
            changed || StatAt(fDirFd, "", folder) != ERROR_SUCCESS ||
            fImpl->Shared.IsRecent(FileTimeTicks(folder.LastWriteTime), FileTimeTicks(folder.ChangeTime));
    }
    fImpl->ChangedSince[static_cast<size_t>(part)] = changed;
}

bool TGitDiskStateReader::MayHaveChangedSince(TGitDiskStatePart part) const {
    return fImpl->ChangedSince[static_cast<size_t>(part)];
}

TGitDiskState TGitDiskStateReader::Result() {
    if (!fImpl->Told)
        return {.Token = {}, .Stopped = fImpl->Shared.Stopped};
    TSha256 hash;
    hash.Update(fImpl->Parts);
    return {.Token = hash.FinalHex()};
}

TGitDiskState ReadGitDiskState(int dirFd, uint64_t since, const std::function<bool()>& isStopped) {
    TGitDiskStateReader reader(dirFd, since, isStopped);
    reader.Read(TGitDiskStatePart::dpGitFolder);
    reader.Read(TGitDiskStatePart::dpWorkTree);
    return reader.Result();
}

} // namespace bh
