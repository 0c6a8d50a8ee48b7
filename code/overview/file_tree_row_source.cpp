/*
 * Walks a folder tree depth first, without recursion, and turns each visible entry into one export
 * row. A stack of frames holds the sorted siblings of each level on the current path. MoveNext
 * takes the next sibling from the top frame, pushes a frame if it is a folder, and fills the row.
 * PushFolder filters and sorts a folder's children once, with CompareSides ordering both entries
 * and the group of direct files. BuildRow fills cells in the order the constructor added the
 * columns, so their two switches must change together.
 */
#include "overview/file_tree_row_source.h"

#include "foundation/compare.h"
#include "foundation/file_time_helpers.h"
#include "platform/file_system.h"
#include "platform/find_data.h"
#include "platform/text.h"
#include "savedscans/saved_scan.h"
#include "scan/entry_comparison.h"
#include "scan/indexed_folder.h"

#include <algorithm>

namespace bh {

namespace {

int64_t EntrySize(const TIndexedFile* entry) {
    return entry->IsFolder() ? entry->AsFolder()->GetTotalFolderSize() : entry->GetSize();
}

TFileTreeRowSource::TEntryTimes TimesOf(const TIndexedFile* entry) {
    return {entry->GetCreationTime(), entry->GetLastWriteTime(), entry->GetLastAccessTime()};
}

int64_t EntryAllocatedSize(const TIndexedFile* entry) {
    return entry->IsFolder() ? entry->AsFolder()->GetTotalAllocatedFolderSize() : entry->GetAllocatedSize();
}

} // namespace

// An entry, or the file group in an entry's place; every value is read only
// when the sort column asks for it.
struct TFileTreeRowSource::TSortSide {
    // SideOf sets exactly one of the two. Both only point at what the caller holds, so a side must
    // not outlive its comparison.
    const TChild* Child = nullptr;
    const TFileGroupSortData* Group = nullptr;
};

TFileTreeRowSource::TFileTreeRowSource(const TScanDataExportOptions& options, IProgressCallbackPtr progress)
    : TExportRowSource(options, std::move(progress)) {
    TIndexedFolder* root = fOptions.Root;
    // The 1 is the root's own row: 5 files and 2 folders give 8.
    fTotalRows = root->GetTotalFileNumber() + root->GetTotalFolderNumber() + 1;
    fRootTimes = TimesOf(root);
    // A scan's root has no entry in a listing to take its times from: it
    // has its folder's times.
    const FILETIME none{};
    // The file system is asked only for a root without a parent whose three times are all zero; if
    // that read fails, they stay zero.
    if (!root->GetParent() && fRootTimes.ftCreationTime == none && fRootTimes.ftLastWriteTime == none &&
        fRootTimes.ftLastAccessTime == none) {
        TFindData folder;
        if (ReadFindData(root->GetFullPath(), folder))
            fRootTimes = {folder.ftCreationTime, folder.ftLastWriteTime, folder.ftLastAccessTime};
    }
    fColumns.push_back({"Level", 8});
    for (TFileTreeExportColumn column : fOptions.TreeColumns) {
        switch (column) {
        case fteName:
            fColumns.push_back({"Name", 36});
            break;
        case fteSizeChange:
            fColumns.push_back({"Size Change", 16});
            break;
        case fteSize:
            fColumns.push_back({"Size", 16});
            break;
        case fteAllocatedSize:
            fColumns.push_back({"Allocated Size", 16});
            break;
        case fteFiles:
            fColumns.push_back({"Files", 12});
            break;
        case fteFolders:
            fColumns.push_back({"Folders", 12});
            break;
        case ftePercentOfParent:
            fColumns.push_back({"% of Parent", 14});
            break;
        case fteCreated:
            fColumns.push_back({"Created", 20});
            break;
        case fteModified:
            fColumns.push_back({"Modified", 20});
            break;
        case fteAccessed:
            fColumns.push_back({"Accessed", 20});
            break;
        case fteType:
            fColumns.push_back({"Type", 18});
            break;
        case ftePath:
            fColumns.push_back({"Full Path", 64});
            break;
        }
    }
}

// The Qt-free layers have no type database: the type text is the one a
// desktop without type names would give, the same on every desktop.
const std::string& TFileTreeRowSource::GetTypeName(const TIndexedFile* entry) {
    // The key is built in a buffer kept for the export: a row allocates nothing.
    if (entry->IsFolder()) {
        fTypeKey.assign("<folder>");
    } else {
        // The prefix keeps a file without an extension apart from a folder. Only A-Z is folded, so
        // "a.TXT" and "b.txt" share one key and one cached text, "TXT file".
        fTypeKey.assign("<file>");
        AppendLowerCaseAscii(fTypeKey, TypeExtensionIn(entry->GetName()));
    }
    auto found = fTypeNames.find(fTypeKey);
    if (found != fTypeNames.end())
        return found->second;
    std::string text;
    if (entry->IsFolder()) {
        text = "File folder";
    } else {
        const std::string extension = ExtractTypeExtension(entry->GetName());
        text = extension.empty() ? "File" : UpperCase(std::string_view(extension).substr(1)) + " file";
    }
    // References into an unordered_map stay valid when it grows, so a caller may hold one text
    // while asking for another, as CompareSides does.
    return fTypeNames.emplace(fTypeKey, std::move(text)).first->second;
}

// Saved is null without a reference scan as well as for an entry that has no match, so callers
// also test fOptions.ReferenceScan.
TFileTreeRowSource::TChild TFileTreeRowSource::WithCounterpart(TIndexedFile* entry) const {
    return {entry, fOptions.ReferenceScan ? fOptions.ReferenceScan->GetMatchingFileOrFolder(entry) : nullptr};
}

// Without a scan to compare with, the whole current size counts as the change.
int64_t TFileTreeRowSource::EntrySizeChange(const TChild& child) const {
    return fOptions.ReferenceScan ? CompareEntrySizeChange(child.Entry, child.Saved) : EntrySize(child.Entry);
}

// Sort key of the Files column; BuildRow writes the plain total. In the difference view a folder
// of 12 files that had 10 gets 2, and an entry without a counterpart counts in full. A file with a
// counterpart gets 0, and so does a folder whose counterpart is a file.
int64_t TFileTreeRowSource::EntryFileCountKey(const TChild& child) const {
    const int64_t own = child.Entry->IsFolder() ? child.Entry->AsFolder()->GetTotalFileNumber() : 1;
    if (!fOptions.DifferenceView || !fOptions.ReferenceScan || !child.Saved)
        return own;
    return child.Saved->IsFolder() ? own - child.Saved->AsFolder()->GetTotalFileNumber() : 0;
}

int64_t TFileTreeRowSource::EntryFolderCountKey(const TChild& child) const {
    const int64_t own = child.Entry->IsFolder() ? child.Entry->AsFolder()->GetTotalFolderNumber() : 0;
    if (!fOptions.DifferenceView || !fOptions.ReferenceScan || !child.Saved)
        return own;
    return own - (child.Saved->IsFolder() ? child.Saved->AsFolder()->GetTotalFolderNumber() : 1);
}

// The root counts as changed, and so does a new entry, one without a counterpart. With no
// reference scan, nothing below the root does.
bool TFileTreeRowSource::IsEntryChanged(const TChild& child) const {
    if (child.Entry == fOptions.Root)
        return true;
    if (!fOptions.ReferenceScan)
        return false;
    return !child.Saved || EntryDiffersFromSaved(child.Entry, child.Saved);
}

// Matters only with HideFilteredTreeEntries set. The difference view then hides unchanged entries;
// otherwise only folders with no files in their total are hidden. PushFolder leaves a hidden
// folder out of its frame, so its whole subtree goes with it.
bool TFileTreeRowSource::IsEntryVisible(const TChild& child) const {
    if (!fOptions.HideFilteredTreeEntries || child.Entry == fOptions.Root)
        return true;
    if (fOptions.DifferenceView)
        return IsEntryChanged(child);
    return !child.Entry->IsFolder() || child.Entry->AsFolder()->GetTotalFileNumber() > 0;
}

TFileTreeRowSource::TSortSide TFileTreeRowSource::SideOf(const TChild& child) {
    return {&child, nullptr};
}

TFileTreeRowSource::TSortSide TFileTreeRowSource::SideOf(const TFileGroupSortData& group) {
    return {nullptr, &group};
}

// A negative result puts `a` first. The sorts in PushFolder rest on this, so it must stay a
// consistent ordering: an entry and a group have to yield the same kind of key for each column.
int TFileTreeRowSource::CompareSides(const TSortSide& a, const TSortSide& b) {
    CountComparison();
    // Reads the whole-number or time key of either kind of side. The zeros of the default cases
    // are not used: name, percentage, type and path have cases of their own in the switch further
    // down.
    auto int64Of = [this](const TSortSide& side) -> int64_t {
        if (const TFileGroupSortData* group = side.Group) {
            switch (fOptions.TreeSortColumn) {
            case fteSizeChange:
                return group->SizeChange;
            case fteSize:
                return group->Size;
            case fteAllocatedSize:
                return group->AllocatedSize;
            case fteFiles:
                return group->FileCount;
            case fteFolders:
                return group->FolderCount;
            case fteCreated:
                return FileTimeToInt64(group->CreationTime);
            case fteModified:
                return FileTimeToInt64(group->LastWriteTime);
            case fteAccessed:
                return FileTimeToInt64(group->LastAccessTime);
            default:
                return 0;
            }
        }
        const TChild& child = *side.Child;
        switch (fOptions.TreeSortColumn) {
        case fteSizeChange:
            return EntrySizeChange(child);
        case fteSize:
            return EntrySize(child.Entry);
        case fteAllocatedSize:
            return EntryAllocatedSize(child.Entry);
        case fteFiles:
            return EntryFileCountKey(child);
        case fteFolders:
            return EntryFolderCountKey(child);
        case fteCreated:
            return FileTimeToInt64(child.Entry->GetCreationTime());
        case fteModified:
            return FileTimeToInt64(child.Entry->GetLastWriteTime());
        case fteAccessed:
            return FileTimeToInt64(child.Entry->GetLastAccessTime());
        default:
            return 0;
        }
    };
    // Siblings share their folder's path, so their full paths compare as
    // their names do; the group's path is the folder's own, a prefix of each.
    auto comparePaths = [](const TSortSide& a, const TSortSide& b) {
        if (a.Group || b.Group)
            return a.Group && b.Group ? 0 : (a.Group ? -1 : 1);
        return CompareTextAscii(a.Child->Entry->GetName(), b.Child->Entry->GetName());
    };

    int result = 0;
    switch (fOptions.TreeSortColumn) {
    case fteName:
        result = CompareTextAscii(a.Group ? std::string_view(a.Group->Name) : a.Child->Entry->GetName(),
                                  b.Group ? std::string_view(b.Group->Name) : b.Child->Entry->GetName());
        break;
    case ftePercentOfParent:
        result = CompareDouble(a.Group ? a.Group->PercentOfParent : a.Child->Entry->GetPercentOfParent(),
                               b.Group ? b.Group->PercentOfParent : b.Child->Entry->GetPercentOfParent());
        break;
    case fteType: {
        // The group is sorted only among subfolders, whose type text is "File folder". "Files"
        // comes after that, so ascending order puts the files last.
        static const std::string kGroupType = "Files";
        const std::string& typeOfA = a.Group ? kGroupType : GetTypeName(a.Child->Entry);
        result = CompareTextAscii(typeOfA, b.Group ? kGroupType : GetTypeName(b.Child->Entry));
        break;
    }
    case ftePath:
        result = comparePaths(a, b);
        break;
    default:
        result = CompareInt64(int64Of(a), int64Of(b));
        break;
    }
    if (fOptions.TreeSortDescending)
        result = -result;
    // Only the key's result was turned round for descending order, not this tie-break. Folders `a`
    // and `b` of 10 bytes each come out as a, b in both directions, and a group with an equal key
    // comes before them.
    return result != 0 ? result : comparePaths(a, b);
}

int TFileTreeRowSource::CompareEntries(const TChild& a, const TChild& b) {
    return CompareSides(SideOf(a), SideOf(b));
}

// The sizes are read from the folder, not summed over `files`; the name and the latest times come
// from `files`, which PushFolder has already filtered.
TFileTreeRowSource::TFileGroupSortData
TFileTreeRowSource::BuildFileGroupSortData(const TChild& folderChild, const std::vector<TChild>& files) {
    const TIndexedFolder* folder = folderChild.Entry->AsFolder();
    TFileGroupSortData group;
    group.Name = files.size() == 1 ? "(1 file)" : "(" + std::to_string(files.size()) + " files)";
    group.Size = folder->GetThisFolderSize();
    group.AllocatedSize = folder->GetThisAllocatedSize();
    group.SizeChange = group.Size;
    group.FileCount = static_cast<int64_t>(files.size());
    const int64_t utcOffset = fUtcOffset.Get();
    for (const TChild& file : files) {
        if (IsFileTimeLater(file.Entry->GetCreationTime(), group.CreationTime, utcOffset))
            group.CreationTime = file.Entry->GetCreationTime();
        if (IsFileTimeLater(file.Entry->GetLastWriteTime(), group.LastWriteTime, utcOffset))
            group.LastWriteTime = file.Entry->GetLastWriteTime();
        if (IsFileTimeLater(file.Entry->GetLastAccessTime(), group.LastAccessTime, utcOffset))
            group.LastAccessTime = file.Entry->GetLastAccessTime();
    }
    const int64_t total = folder->GetTotalAllocatedFolderSize();
    // The group's share of the folder's total allocation: 4096 of 16384 gives 0.25. The test for a
    // zero total keeps the division defined, and the share then stays 0.
    if (group.Size != 0 && total != 0)
        group.PercentOfParent = static_cast<double>(group.AllocatedSize) / static_cast<double>(total);
    if (fOptions.ReferenceScan && folderChild.Saved && folderChild.Saved->IsFolder()) {
        const TIndexedFolder* saved = folderChild.Saved->AsFolder();
        group.SizeChange -= saved->GetThisFolderSize();
        // When the sizes are equal, the change in allocation stands in: 100 bytes both times, but
        // 8192 allocated now against 4096 saved, gives 4096.
        if (group.SizeChange == 0)
            group.SizeChange = group.AllocatedSize - saved->GetThisAllocatedSize();
        if (fOptions.DifferenceView)
            group.FileCount -= saved->GetThisFolderFileNumber();
    }
    return group;
}

// Reads, filters and sorts the children once, then stacks them as the new top frame. `depth` is
// the level of the children, not of the folder itself.
void TFileTreeRowSource::PushFolder(const TChild& folder, int32_t depth) {
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    folder.Entry->AsFolder()->GetChildrenSnapshot(files, folders);

    TTreeFrame frame;
    frame.Depth = depth;
    std::vector<TChild> visibleFiles;
    for (TIndexedFolder* folder : folders)
        if (TChild child = WithCounterpart(folder); IsEntryVisible(child))
            frame.Children.push_back(child);
    for (TIndexedFile* file : files)
        if (TChild child = WithCounterpart(file); IsEntryVisible(child))
            visibleFiles.push_back(child);

    auto byEntries = [this](const TChild& a, const TChild& b) { return CompareEntries(a, b) < 0; };
    // With only one kind present no group is needed. FileGroupMarker stays null, so MoveNext
    // treats all the children as plain entries.
    if (frame.Children.empty() || visibleFiles.empty()) {
        frame.Children.insert(frame.Children.end(), visibleFiles.begin(), visibleFiles.end());
        std::stable_sort(frame.Children.begin(), frame.Children.end(), byEntries);
    } else {
        std::stable_sort(visibleFiles.begin(), visibleFiles.end(), byEntries);
        // The group takes one place among the subfolders: by descending size, subfolders of 50 and
        // 10 bytes and files of 30 in total come out as 50, the files, 10.
        const TFileGroupSortData group = BuildFileGroupSortData(folder, visibleFiles);
        const TIndexedFolder* marker = folder.Entry->AsFolder();
        // The folder itself marks the group's place, as it cannot be one of its own children. Its
        // own values are never compared, because the sort below swaps in `group` wherever it meets
        // the marker.
        frame.Children.push_back({folder.Entry, folder.Saved});
        std::stable_sort(frame.Children.begin(), frame.Children.end(), [&](const TChild& a, const TChild& b) {
            const TSortSide sideA = a.Entry == marker ? SideOf(group) : SideOf(a);
            const TSortSide sideB = b.Entry == marker ? SideOf(group) : SideOf(b);
            return CompareSides(sideA, sideB) < 0;
        });
        frame.FileGroupMarker = marker;
        frame.DirectFiles = std::move(visibleFiles);
    }
    fFrames.push_back(std::move(frame));
}

void TFileTreeRowSource::BuildRow(const TChild& child, int32_t level, std::vector<TExportCell>& row) {
    const TIndexedFile* entry = child.Entry;
    const TIndexedFolder* folder = entry->IsFolder() ? entry->AsFolder() : nullptr;
    const TEntryTimes times = entry == fOptions.Root ? fRootTimes : TimesOf(entry);
    // A caller may pass the same vector again, and resizing keeps its old cells. Each case must
    // therefore set its cell, which is why a file gets an empty text for its file and folder
    // counts.
    row.resize(fColumns.size());
    row[0].SetInteger(level);
    size_t at = 1;
    for (TFileTreeExportColumn column : fOptions.TreeColumns) {
        TExportCell& cell = row[at++];
        switch (column) {
        case fteName:
            cell.SetText(entry->GetName());
            break;
        case fteSizeChange:
            cell.SetInteger(EntrySizeChange(child));
            break;
        case fteSize:
            cell.SetInteger(EntrySize(entry));
            break;
        case fteAllocatedSize:
            cell.SetInteger(EntryAllocatedSize(entry));
            break;
        case fteFiles:
            if (folder)
                cell.SetInteger(folder->GetTotalFileNumber());
            else
                cell.SetText({});
            break;
        case fteFolders:
            if (folder)
                cell.SetInteger(folder->GetTotalFolderNumber());
            else
                cell.SetText({});
            break;
        case ftePercentOfParent:
            cell.SetFloat(eckPercent, entry->GetPercentOfParent());
            break;
        case fteCreated:
            cell.SetFloat(eckDateTime, ExportDateTimeOf(times.ftCreationTime, fUtcOffset));
            break;
        case fteModified:
            cell.SetFloat(eckDateTime, ExportDateTimeOf(times.ftLastWriteTime, fUtcOffset));
            break;
        case fteAccessed:
            cell.SetFloat(eckDateTime, ExportDateTimeOf(times.ftLastAccessTime, fUtcOffset));
            break;
        case fteType:
            cell.SetText(GetTypeName(entry));
            break;
        case ftePath:
            cell.SetText(entry->GetFullPath());
            break;
        }
    }
}

// Gives one row per call, and false with an empty row at the end. A root with subfolder A, which
// holds x, and a file y sorted after A gives root at level 0, A at 1, x at 2 and y at 1.
bool TFileTreeRowSource::MoveNext(std::vector<TExportCell>& row) {
    CheckCancelled();
    if (fPendingRoot) {
        fPendingRoot = false;
        const TChild root = WithCounterpart(fOptions.Root);
        PushFolder(root, 1);
        BuildRow(root, 0, row);
        RowEmitted();
        return true;
    }
    while (!fFrames.empty()) {
        TTreeFrame& frame = fFrames.back();
        // A used-up level is dropped, and the loop goes on with the parent, whose Index already
        // points past the folder just finished.
        if (frame.Index >= frame.Children.size()) {
            fFrames.pop_back();
            continue;
        }
        // Copied because PushFolder may reallocate fFrames before BuildRow reads the child.
        const TChild child = frame.Children[frame.Index++];
        if (child.Entry == frame.FileGroupMarker) {
            // The folder's own files, where their group sorted, at the level of its subfolders.
            TTreeFrame files;
            // The marker comes up once per frame, so its files can be moved out. They are sorted
            // already, and their new frame has no marker, so they pass as plain entries.
            files.Children = std::move(frame.DirectFiles);
            files.Depth = frame.Depth;
            fFrames.push_back(std::move(files));
            continue;
        }
        const int32_t depth = frame.Depth;
        if (child.Entry->IsFolder())
            PushFolder(child, depth + 1); // `frame` may move from here on
        BuildRow(child, depth, row);
        RowEmitted();
        return true;
    }
    row.clear();
    ReportCompleted();
    return false;
}

} // namespace bh
