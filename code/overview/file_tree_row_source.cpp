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

int64_t EntrySize(const TIndexedFile* Entry) {
    return Entry->IsFolder() ? Entry->AsFolder()->GetTotalFolderSize() : Entry->GetSize();
}

TFileTreeRowSource::TEntryTimes TimesOf(const TIndexedFile* Entry) {
    return {Entry->GetCreationTime(), Entry->GetLastWriteTime(), Entry->GetLastAccessTime()};
}

int64_t EntryAllocatedSize(const TIndexedFile* Entry) {
    return Entry->IsFolder() ? Entry->AsFolder()->GetTotalAllocatedFolderSize() : Entry->GetAllocatedSize();
}

} // namespace

// An entry, or the file group in an entry's place; every value is read only
// when the sort column asks for it.
struct TFileTreeRowSource::TSortSide {
    const TChild* Child = nullptr;
    const TFileGroupSortData* Group = nullptr;
};

TFileTreeRowSource::TFileTreeRowSource(const TScanDataExportOptions& Options, IProgressCallbackPtr Progress)
    : TExportRowSource(Options, std::move(Progress)) {
    TIndexedFolder* root = fOptions.Root;
    fTotalRows = root->GetTotalFileNumber() + root->GetTotalFolderNumber() + 1;
    fRootTimes = TimesOf(root);
    // A scan's root has no entry in a listing to take its times from: it
    // has its folder's times.
    const FILETIME none{};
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
const std::string& TFileTreeRowSource::GetTypeName(const TIndexedFile* Entry) {
    if (Entry->IsFolder())
        fTypeKey = "<folder>";
    else
        fTypeKey = "<file>" + LowerCaseAscii(ExtractTypeExtension(Entry->GetName()));
    auto found = fTypeNames.find(fTypeKey);
    if (found != fTypeNames.end())
        return found->second;
    std::string text;
    if (Entry->IsFolder()) {
        text = "File folder";
    } else {
        const std::string extension = ExtractTypeExtension(Entry->GetName());
        text = extension.empty() ? "File" : UpperCase(std::string_view(extension).substr(1)) + " file";
    }
    return fTypeNames.emplace(fTypeKey, std::move(text)).first->second;
}

TFileTreeRowSource::TChild TFileTreeRowSource::WithCounterpart(TIndexedFile* Entry) const {
    return {Entry, fOptions.ReferenceScan ? fOptions.ReferenceScan->GetMatchingFileOrFolder(Entry) : nullptr};
}

int64_t TFileTreeRowSource::EntrySizeChange(const TChild& Child) const {
    return fOptions.ReferenceScan ? CompareEntrySizeChange(Child.Entry, Child.Saved) : EntrySize(Child.Entry);
}

int64_t TFileTreeRowSource::EntryFileCountKey(const TChild& Child) const {
    const int64_t own = Child.Entry->IsFolder() ? Child.Entry->AsFolder()->GetTotalFileNumber() : 1;
    if (!fOptions.DifferenceView || !fOptions.ReferenceScan || !Child.Saved)
        return own;
    return Child.Saved->IsFolder() ? own - Child.Saved->AsFolder()->GetTotalFileNumber() : 0;
}

int64_t TFileTreeRowSource::EntryFolderCountKey(const TChild& Child) const {
    const int64_t own = Child.Entry->IsFolder() ? Child.Entry->AsFolder()->GetTotalFolderNumber() : 0;
    if (!fOptions.DifferenceView || !fOptions.ReferenceScan || !Child.Saved)
        return own;
    return own - (Child.Saved->IsFolder() ? Child.Saved->AsFolder()->GetTotalFolderNumber() : 1);
}

bool TFileTreeRowSource::IsEntryChanged(const TChild& Child) const {
    if (Child.Entry == fOptions.Root)
        return true;
    if (!fOptions.ReferenceScan)
        return false;
    return !Child.Saved || EntryDiffersFromSaved(Child.Entry, Child.Saved);
}

bool TFileTreeRowSource::IsEntryVisible(const TChild& Child) const {
    if (!fOptions.HideFilteredTreeEntries || Child.Entry == fOptions.Root)
        return true;
    if (fOptions.DifferenceView)
        return IsEntryChanged(Child);
    return !Child.Entry->IsFolder() || Child.Entry->AsFolder()->GetTotalFileNumber() > 0;
}

TFileTreeRowSource::TSortSide TFileTreeRowSource::SideOf(const TChild& Child) {
    return {&Child, nullptr};
}

TFileTreeRowSource::TSortSide TFileTreeRowSource::SideOf(const TFileGroupSortData& Group) {
    return {nullptr, &Group};
}

int TFileTreeRowSource::CompareSides(const TSortSide& A, const TSortSide& B) {
    CountComparison();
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
        result = CompareTextAscii(A.Group ? std::string_view(A.Group->Name) : A.Child->Entry->GetName(),
                                  B.Group ? std::string_view(B.Group->Name) : B.Child->Entry->GetName());
        break;
    case ftePercentOfParent:
        result = CompareDouble(A.Group ? A.Group->PercentOfParent : A.Child->Entry->GetPercentOfParent(),
                               B.Group ? B.Group->PercentOfParent : B.Child->Entry->GetPercentOfParent());
        break;
    case fteType: {
        static const std::string kGroupType = "Files";
        const std::string& a = A.Group ? kGroupType : GetTypeName(A.Child->Entry);
        result = CompareTextAscii(a, B.Group ? kGroupType : GetTypeName(B.Child->Entry));
        break;
    }
    case ftePath:
        result = comparePaths(A, B);
        break;
    default:
        result = CompareInt64(int64Of(A), int64Of(B));
        break;
    }
    if (fOptions.TreeSortDescending)
        result = -result;
    return result != 0 ? result : comparePaths(A, B);
}

int TFileTreeRowSource::CompareEntries(const TChild& A, const TChild& B) {
    return CompareSides(SideOf(A), SideOf(B));
}

TFileTreeRowSource::TFileGroupSortData
TFileTreeRowSource::BuildFileGroupSortData(const TChild& Folder, const std::vector<TChild>& Files) {
    const TIndexedFolder* folder = Folder.Entry->AsFolder();
    TFileGroupSortData group;
    group.Name = Files.size() == 1 ? "(1 file)" : "(" + std::to_string(Files.size()) + " files)";
    group.Size = folder->GetThisFolderSize();
    group.AllocatedSize = folder->GetThisAllocatedSize();
    group.SizeChange = group.Size;
    group.FileCount = static_cast<int64_t>(Files.size());
    const int64_t utcOffset = fUtcOffset.Get();
    for (const TChild& file : Files) {
        if (IsFileTimeLater(file.Entry->GetCreationTime(), group.CreationTime, utcOffset))
            group.CreationTime = file.Entry->GetCreationTime();
        if (IsFileTimeLater(file.Entry->GetLastWriteTime(), group.LastWriteTime, utcOffset))
            group.LastWriteTime = file.Entry->GetLastWriteTime();
        if (IsFileTimeLater(file.Entry->GetLastAccessTime(), group.LastAccessTime, utcOffset))
            group.LastAccessTime = file.Entry->GetLastAccessTime();
    }
    const int64_t total = folder->GetTotalAllocatedFolderSize();
    if (group.Size != 0 && total != 0)
        group.PercentOfParent = static_cast<double>(group.AllocatedSize) / static_cast<double>(total);
    if (fOptions.ReferenceScan && Folder.Saved && Folder.Saved->IsFolder()) {
        const TIndexedFolder* saved = Folder.Saved->AsFolder();
        group.SizeChange -= saved->GetThisFolderSize();
        if (group.SizeChange == 0)
            group.SizeChange = group.AllocatedSize - saved->GetThisAllocatedSize();
        if (fOptions.DifferenceView)
            group.FileCount -= saved->GetThisFolderFileNumber();
    }
    return group;
}

void TFileTreeRowSource::PushFolder(const TChild& Folder, int32_t Depth) {
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    Folder.Entry->AsFolder()->GetChildrenSnapshot(files, folders);

    TTreeFrame frame;
    frame.Depth = Depth;
    std::vector<TChild> visibleFiles;
    for (TIndexedFolder* folder : folders)
        if (TChild child = WithCounterpart(folder); IsEntryVisible(child))
            frame.Children.push_back(child);
    for (TIndexedFile* file : files)
        if (TChild child = WithCounterpart(file); IsEntryVisible(child))
            visibleFiles.push_back(child);

    auto byEntries = [this](const TChild& a, const TChild& b) { return CompareEntries(a, b) < 0; };
    if (frame.Children.empty() || visibleFiles.empty()) {
        frame.Children.insert(frame.Children.end(), visibleFiles.begin(), visibleFiles.end());
        std::stable_sort(frame.Children.begin(), frame.Children.end(), byEntries);
    } else {
        std::stable_sort(visibleFiles.begin(), visibleFiles.end(), byEntries);
        const TFileGroupSortData group = BuildFileGroupSortData(Folder, visibleFiles);
        const TIndexedFolder* marker = Folder.Entry->AsFolder();
        frame.Children.push_back({Folder.Entry, Folder.Saved});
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

void TFileTreeRowSource::BuildRow(const TChild& Child, int32_t Level, std::vector<TExportCell>& Row) {
    const TIndexedFile* entry = Child.Entry;
    const TIndexedFolder* folder = entry->IsFolder() ? entry->AsFolder() : nullptr;
    const TEntryTimes times = entry == fOptions.Root ? fRootTimes : TimesOf(entry);
    Row.resize(fColumns.size());
    Row[0].SetInteger(Level);
    size_t at = 1;
    for (TFileTreeExportColumn column : fOptions.TreeColumns) {
        TExportCell& cell = Row[at++];
        switch (column) {
        case fteName:
            cell.SetText(entry->GetName());
            break;
        case fteSizeChange:
            cell.SetInteger(EntrySizeChange(Child));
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

bool TFileTreeRowSource::MoveNext(std::vector<TExportCell>& Row) {
    CheckCancelled();
    if (fPendingRoot) {
        fPendingRoot = false;
        const TChild root = WithCounterpart(fOptions.Root);
        PushFolder(root, 1);
        BuildRow(root, 0, Row);
        RowEmitted();
        return true;
    }
    while (!fFrames.empty()) {
        TTreeFrame& frame = fFrames.back();
        if (frame.Index >= frame.Children.size()) {
            fFrames.pop_back();
            continue;
        }
        const TChild child = frame.Children[frame.Index++];
        if (child.Entry == frame.FileGroupMarker) {
            // The folder's own files, where their group sorted, at the level of its subfolders.
            TTreeFrame files;
            files.Children = std::move(frame.DirectFiles);
            files.Depth = frame.Depth;
            fFrames.push_back(std::move(files));
            continue;
        }
        const int32_t depth = frame.Depth;
        if (child.Entry->IsFolder())
            PushFolder(child, depth + 1); // `frame` may move from here on
        BuildRow(child, depth, Row);
        RowEmitted();
        return true;
    }
    Row.clear();
    ReportCompleted();
    return false;
}

} // namespace bh
