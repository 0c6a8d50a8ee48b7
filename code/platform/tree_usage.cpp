/*
 * Adds up files, folders and allocated bytes for a path, or for what lies below it. Entries found
 * in a listing go through AddStatus, which counts them and tells whether to descend; deeper levels
 * reach it through the shared walk and TVisitor. The meter's fBytes lives as long as the meter, so
 * a hard link met in an earlier measurement still counts as a file but adds 0 bytes. A failed read
 * raises Unreadable and the count goes on.
 */
#include "platform/tree_usage.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/tree_walk.h"

namespace bh {

namespace {

// Deep enough for any real cache; a deeper tree is counted to here.
constexpr int kMaxDepth = 256;

} // namespace

TTreeUsage& TTreeUsage::operator+=(const TTreeUsage& other) {
    Files += other.Files;
    Folders += other.Folders;
    Bytes += other.Bytes;
    Unreadable += other.Unreadable;
    return *this;
}

// Counts the entry; returns whether it is a folder to descend into.
bool TTreeUsageMeter::AddStatus(const TDirectoryEntry& entry, TTreeUsage& usage) {
    // A mount point adds to no figure, yet MeasureEntries still returns it by name with a zero
    // usage.
    if (entry.IsMountPoint)
        return false;
    if (entry.StatError != ERROR_SUCCESS) {
        ++usage.Unreadable;
        return false;
    }
    const bool folder = entry.Status.Kind == fkDirectory;
    ++(folder ? usage.Folders : usage.Files);
    usage.Bytes += fBytes.Add(entry.Status);
    return folder;
}

// What is below one folder, into one usage.
class TTreeUsageMeter::TVisitor : public ITreeWalkVisitor {
public:
    TVisitor(TTreeUsageMeter& meter, TTreeUsage& usage) : fMeter(meter), fUsage(usage) {}

    bool Visit(int, const std::string&, const TDirectoryEntry& entry) override {
        return fMeter.AddStatus(entry, fUsage);
    }
    void OnUnreadable() override { ++fUsage.Unreadable; }

private:
    TTreeUsageMeter& fMeter;
    TTreeUsage& fUsage;
};

void TTreeUsageMeter::AddFolder(int dirFd, const std::string& name, TTreeUsage& usage) {
    TUniqueFd child;
    if (OpenDirectoryAt(dirFd, name.c_str(), child) != ERROR_SUCCESS) {
        ++usage.Unreadable;
        return;
    }
    TVisitor visitor(*this, usage);
    // The child lies at depth 1 and the limit is 257, so folders at depths 1 to 256 are listed.
    // Folders found in the last of these are counted but not opened, and Unreadable does not show
    // it. The path stays empty because TVisitor ignores it.
    WalkTreeBelow(child.Get(), {}, 1, kMaxDepth + 1, visitor);
}

TTreeUsage TTreeUsageMeter::Measure(const std::string& path) {
    TTreeUsage usage;
    TFileStatus status;
    if (DWORD error = StatPath(path, status)) {
        if (!IsNotFoundError(error))
            ++usage.Unreadable;
        return usage;
    }
    const bool folder = status.Kind == fkDirectory;
    ++(folder ? usage.Folders : usage.Files);
    usage.Bytes += fBytes.Add(status);
    // A path that is itself a mount root counts as one folder, without its contents.
    // MeasureContents has no such check.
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
        if (!IsNotFoundError(error))
            ++contents.Unreadable;
        return entries;
    }
    std::vector<bool> descend;
    {
        TDirectoryEnumerator enumerator;
        if (enumerator.List(folder.Get()) != ERROR_SUCCESS)
            ++contents.Unreadable;
        // After a failed listing the entries read so far are still measured.
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            TEntryUsage measured{.Name = std::string(entry.Name), .Usage = {}};
            descend.push_back(AddStatus(entry, measured.Usage));
            entries.push_back(std::move(measured));
        }
    }
    // Descending starts only when all direct entries are counted, so they claim shared links
    // first: a 4096-byte file linked as "a/x" and "b" gives its bytes to "b", even when "a" is
    // listed earlier.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (descend[i])
            AddFolder(folder.Get(), entries[i].Name, entries[i].Usage);
        contents += entries[i].Usage;
    }
    return entries;
}

} // namespace bh
