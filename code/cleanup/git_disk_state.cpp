#include "cleanup/git_disk_state.h"

#include "foundation/sha256.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/read_only_file.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace bh {

namespace {

constexpr size_t kReadChunk = 1 << 16;

class TDiskStateWalk {
public:
    TDiskStateWalk(uint64_t since, const std::function<bool()>& isStopped)
        : fRecent(since > kGitRacyMarginTicks ? since - kGitRacyMarginTicks : 0), fIsStopped(isStopped) {}

    // False when the walk cannot tell, or was stopped.
    bool Folder(int dirFd, uint64_t device, const std::string& relative, int depth) {
        if (fIsStopped && fIsStopped()) {
            Stopped = true;
            return false;
        }
        if (depth > kMaximumGitDiskStateDepth)
            return false;
        TDirectoryEnumerator listing;
        if (listing.List(dirFd, TListingDetail::Status) != ERROR_SUCCESS)
            return false;
        struct TEntry {
            std::string Name;
            TFileStatus Status;
        };
        std::vector<TEntry> entries;
        for (const TDirectoryEntry& entry : listing.Entries()) {
            if (entry.StatError != ERROR_SUCCESS || entry.IsMountPoint || entry.Status.Device != device)
                return false;
            entries.push_back({std::string(entry.Name), entry.Status});
        }
        std::sort(entries.begin(), entries.end(),
                  [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
        for (const TEntry& entry : entries) {
            const std::string path = relative.empty() ? entry.Name : relative + "/" + entry.Name;
            const TFileStatus& status = entry.Status;
            const uint64_t written = FileTimeTicks(status.LastWriteTime);
            const uint64_t changed = FileTimeTicks(status.ChangeTime);
            std::string line = fmt::format("{}|{:o}|{}|{}|{}|{}|{}", path, status.Mode, status.OwnerId,
                                           status.Inode, status.Size, written, changed);
            if (status.Kind == fkFile && std::max(written, changed) >= fRecent) {
                std::string bytes;
                if (!Hash(dirFd, entry.Name, status, bytes))
                    return false;
                line += "|" + bytes;
            }
            fHash.Update(line);
            fHash.Update(std::string_view("\0", 1));
            if (status.Kind != fkDirectory)
                continue;
            TUniqueFd child;
            if (OpenDirectoryAt(dirFd, entry.Name.c_str(), child) != ERROR_SUCCESS ||
                !Folder(child.Get(), device, path, depth + 1))
                return false;
        }
        return true;
    }

    std::string Final() { return fHash.FinalHex(); }
    bool Stopped = false;

private:
    // The SHA-256 of a recent file's bytes, read through its folder.
    bool Hash(int dirFd, const std::string& name, const TFileStatus& status, std::string& digest) {
        if (fRecentBytes + static_cast<int64_t>(status.Size) > kGitDiskStateBytesLimit)
            return false;
        TReadOnlyFile file;
        TFileStatus opened;
        if (file.OpenAt(dirFd, name, rpSequential, &opened) != ERROR_SUCCESS || opened.Inode != status.Inode)
            return false;
        TSha256 hash;
        for (int64_t offset = 0;;) {
            if (fIsStopped && fIsStopped()) {
                Stopped = true;
                return false;
            }
            size_t read = 0;
            if (file.ReadAt(offset, fBuffer.data(), fBuffer.size(), read) != ERROR_SUCCESS)
                return false;
            if (read == 0)
                break;
            fRecentBytes += static_cast<int64_t>(read);
            if (fRecentBytes > kGitDiskStateBytesLimit)
                return false;
            hash.Update(fBuffer.data(), read);
            offset += static_cast<int64_t>(read);
        }
        digest = hash.FinalHex();
        return true;
    }

    const uint64_t fRecent;
    const std::function<bool()>& fIsStopped;
    TSha256 fHash;
    int64_t fRecentBytes = 0;
    std::string fBuffer = std::string(kReadChunk, '\0');
};

} // namespace

TGitDiskState ReadGitDiskState(int dirFd, uint64_t since, const std::function<bool()>& isStopped) {
    TFileStatus folder;
    if (StatAt(dirFd, "", folder) != ERROR_SUCCESS)
        return {};
    TDiskStateWalk walk(since, isStopped);
    if (!walk.Folder(dirFd, folder.Device, {}, 0))
        return {.Token = {}, .Stopped = walk.Stopped};
    return {.Token = walk.Final()};
}

} // namespace bh
