#pragma once
// The folder tree as rows: the root and its subtree depth first, a folder's
// row before its whole subtree, siblings in the tree's sort order. In a
// folder with both subfolders and files the files come out as one block,
// placed where a pseudo-entry "(N files)" with the folder's own totals sorts
// among the subfolders. Only one frame per level of the current path is held.

#include "overview/export_row_source.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedFolder;

class TFileTreeRowSource : public TExportRowSource {
public:
    TFileTreeRowSource(const TScanDataExportOptions& options, IProgressCallbackPtr progress);

    bool MoveNext(std::vector<TExportCell>& row) override;

    // The type text of an entry: "File folder", the extension in upper case
    // and " file" ("TXT file"), or "File" without an extension (a name whose
    // only dot leads it has none). Cached per extension for the whole export.
    const std::string& GetTypeName(const TIndexedFile* entry);

    struct TEntryTimes {
        FILETIME ftCreationTime;
        FILETIME ftLastWriteTime;
        FILETIME ftLastAccessTime;
    };

private:
    // An entry with its counterpart in the compared saved scan (or null),
    // looked up once. The frame's marker stands for the folder's own files.
    struct TChild {
        TIndexedFile* Entry = nullptr;
        const TIndexedFile* Saved = nullptr;
    };

    struct TTreeFrame {
        std::vector<TChild> Children;
        std::vector<TChild> DirectFiles;
        const TIndexedFolder* FileGroupMarker = nullptr;
        size_t Index = 0;
        int32_t Depth = 0;
    };

    // The sort key of the files directly in a folder, taken as one group.
    struct TFileGroupSortData {
        std::string Name;
        int64_t Size = 0;
        int64_t AllocatedSize = 0;
        int64_t SizeChange = 0;
        int64_t FileCount = 0;
        int64_t FolderCount = 0;
        double PercentOfParent = 0;
        FILETIME CreationTime;
        FILETIME LastWriteTime;
        FILETIME LastAccessTime;
    };

    // The sides of one comparison: an entry, or the group in an entry's place.
    struct TSortSide;

    TChild WithCounterpart(TIndexedFile* entry) const;
    int64_t EntrySizeChange(const TChild& child) const;
    int64_t EntryFileCountKey(const TChild& child) const;
    int64_t EntryFolderCountKey(const TChild& child) const;
    bool IsEntryChanged(const TChild& child) const;
    bool IsEntryVisible(const TChild& child) const;

    TSortSide SideOf(const TChild& child);
    TSortSide SideOf(const TFileGroupSortData& group);
    int CompareSides(const TSortSide& a, const TSortSide& b);
    int CompareEntries(const TChild& a, const TChild& b);
    TFileGroupSortData BuildFileGroupSortData(const TChild& folder, const std::vector<TChild>& files);

    void PushFolder(const TChild& folder, int32_t depth);
    void BuildRow(const TChild& child, int32_t level, std::vector<TExportCell>& row);

    bool fPendingRoot = true;
    TEntryTimes fRootTimes{};
    std::vector<TTreeFrame> fFrames;
    // Keys are "<folder>" or "<file>" and the extension with its A-Z folded.
    std::unordered_map<std::string, std::string> fTypeNames;
    std::string fTypeKey;
};

} // namespace bh
