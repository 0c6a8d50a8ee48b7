#include "cleanup/git_disk_state.h"

#include "foundation/sha256.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/read_only_file.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <vector>

namespace bh {

namespace {

constexpr size_t kReadChunk = 1 << 16;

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

class TDiskStateWalk {
public:
    TDiskStateWalk(uint64_t since, const std::function<bool()>& isStopped)
        : fRecent(since > kGitRacyMarginTicks ? since - kGitRacyMarginTicks : 0), fIsStopped(isStopped) {}

    // False when the walk cannot tell, or was stopped. At the top, only the
    // entries of `part`.
    bool Folder(int dirFd, uint64_t device, const std::string& relative, int depth,
                std::optional<TGitDiskStatePart> part = std::nullopt) {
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
            if (part && (entry.Name == ".git") != (*part == TGitDiskStatePart::dpGitFolder))
                continue;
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
            const bool objects = status.Kind == fkDirectory && IsObjectFolder(relative, entry.Name);
            if (objects)
                line = fmt::format("{}|objects", path);
            fHash.Update(line);
            fHash.Update(std::string_view("\0", 1));
            if (status.Kind != fkDirectory || objects)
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

struct TGitDiskStateReader::TImpl {
    TImpl(uint64_t since, std::function<bool()> isStopped)
        : IsStopped(std::move(isStopped)), Walk(since, IsStopped) {}
    std::function<bool()> IsStopped;
    TDiskStateWalk Walk;
    uint64_t Device = 0;
    bool Told = true;
};

TGitDiskStateReader::TGitDiskStateReader(int dirFd, uint64_t since, std::function<bool()> isStopped)
    : fDirFd(dirFd), fImpl(std::make_unique<TImpl>(since, std::move(isStopped))) {
    TFileStatus folder;
    fImpl->Told = StatAt(dirFd, "", folder) == ERROR_SUCCESS;
    fImpl->Device = folder.Device;
}

TGitDiskStateReader::~TGitDiskStateReader() = default;

void TGitDiskStateReader::Read(TGitDiskStatePart part) {
    fImpl->Told = fImpl->Told && fImpl->Walk.Folder(fDirFd, fImpl->Device, {}, 0, part);
}

TGitDiskState TGitDiskStateReader::Result() {
    if (!fImpl->Told)
        return {.Token = {}, .Stopped = fImpl->Walk.Stopped};
    return {.Token = fImpl->Walk.Final()};
}

TGitDiskState ReadGitDiskState(int dirFd, uint64_t since, const std::function<bool()>& isStopped) {
    TGitDiskStateReader reader(dirFd, since, isStopped);
    reader.Read(TGitDiskStatePart::dpGitFolder);
    reader.Read(TGitDiskStatePart::dpWorkTree);
    return reader.Result();
}

} // namespace bh
