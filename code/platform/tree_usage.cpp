#include "platform/tree_usage.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"

namespace bh {

namespace {

// Deep enough for any real cache; a deeper tree is counted to here.
constexpr int kMaxDepth = 256;

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

TTreeUsage& TTreeUsage::operator+=(const TTreeUsage& other) {
    Files += other.Files;
    Folders += other.Folders;
    Bytes += other.Bytes;
    Unreadable += other.Unreadable;
    return *this;
}

void TTreeUsageMeter::Add(uint64_t device, uint64_t inode, uint32_t linkCount, uint64_t allocated,
                          bool folder, TTreeUsage& usage) {
    if (folder) {
        ++usage.Folders;
    } else {
        ++usage.Files;
        if (linkCount > 1 && !fLinks.insert({device, inode}).second)
            return;
    }
    usage.Bytes += static_cast<int64_t>(allocated);
}

// Counts the entry; returns whether it is a folder to descend into.
bool TTreeUsageMeter::AddStatus(const TDirectoryEntry& entry, TTreeUsage& usage) {
    if (entry.IsMountPoint)
        return false;
    if (entry.StatError != ERROR_SUCCESS) {
        ++usage.Unreadable;
        return false;
    }
    const TFileStatus& status = entry.Status;
    const bool folder = status.Kind == fkDirectory;
    Add(status.Device, status.Inode, status.LinkCount, status.AllocatedSize, folder, usage);
    return folder;
}

void TTreeUsageMeter::AddFolder(int dirFd, const std::string& name, int depth, TTreeUsage& usage) {
    if (depth >= kMaxDepth)
        return;
    TUniqueFd child;
    if (OpenDirectoryAt(dirFd, name.c_str(), child) == ERROR_SUCCESS)
        AddContents(child.Get(), depth + 1, usage);
    else
        ++usage.Unreadable;
}

void TTreeUsageMeter::AddContents(int dirFd, int depth, TTreeUsage& usage) {
    // The listing goes before the descent: one enumerator's buffers at a time.
    std::vector<std::string> subfolders;
    {
        TDirectoryEnumerator enumerator;
        if (enumerator.List(dirFd) != ERROR_SUCCESS)
            ++usage.Unreadable;
        for (const TDirectoryEntry& entry : enumerator.Entries())
            if (AddStatus(entry, usage))
                subfolders.emplace_back(entry.Name);
    }
    for (const std::string& name : subfolders)
        AddFolder(dirFd, name, depth, usage);
}

TTreeUsage TTreeUsageMeter::Measure(const std::string& path) {
    TTreeUsage usage;
    TFileStatus status;
    if (DWORD error = StatPath(path, status)) {
        if (!IsMissing(error))
            ++usage.Unreadable;
        return usage;
    }
    const bool folder = status.Kind == fkDirectory;
    Add(status.Device, status.Inode, status.LinkCount, status.AllocatedSize, folder, usage);
    if (folder && !status.IsMountRoot)
        usage += MeasureContents(path);
    return usage;
}

TTreeUsage TTreeUsageMeter::MeasureContents(const std::string& path) {
    TTreeUsage contents;
    MeasureEntries(path, contents);
    return contents;
}

std::vector<TEntryUsage> TTreeUsageMeter::MeasureEntries(const std::string& path, TTreeUsage& contents) {
    contents = {};
    std::vector<TEntryUsage> entries;
    TUniqueFd folder;
    if (DWORD error = OpenDirectory(path, folder)) {
        if (!IsMissing(error))
            ++contents.Unreadable;
        return entries;
    }
    std::vector<bool> descend;
    {
        TDirectoryEnumerator enumerator;
        if (enumerator.List(folder.Get()) != ERROR_SUCCESS)
            ++contents.Unreadable;
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            TEntryUsage measured{.Name = std::string(entry.Name), .Usage = {}};
            descend.push_back(AddStatus(entry, measured.Usage));
            entries.push_back(std::move(measured));
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (descend[i])
            AddFolder(folder.Get(), entries[i].Name, 0, entries[i].Usage);
        contents += entries[i].Usage;
    }
    return entries;
}

} // namespace bh
