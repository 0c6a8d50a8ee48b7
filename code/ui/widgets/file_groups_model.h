#pragma once
// The groups of the file-groups window as a two-level item model: one row
// per group, its files below it. Every group row carries the index its
// group was installed with, so a file row finds its group whatever the
// order of the rows. Captions are built when a group row is first drawn;
// a group's file rows are sorted when they are first asked for.

#include "scan/duplicate_match.h"
#include "ui/file_groups.h"
#include "ui/widgets/shell_info.h"

#include <QAbstractItemModel>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

class TFileGroupsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TFileGroupsModel(QObject* parent = nullptr);

    // New groups in their given order, without a sort column.
    void SetGroups(TFileGroupsData data, TDuplicateMatches match);
    // The groups and their files already stand in this column's order: the
    // sort column is set without moving a row.
    void MarkOrderedBy(int column, bool ascending);
    const TFileListRowsPtr& GetRows() const { return fRows; }
    TDuplicateMatches GetMatch() const { return fMatch; }
    // Every group installed, removed ones included (their files are empty).
    size_t GetGroupCount() const { return fNodes.size(); }
    // The current files of each installed group, by group index.
    std::vector<std::vector<uint32_t>> CurrentGroups() const;
    const std::vector<uint32_t>& FilesOf(uint32_t group) const { return fNodes[group].Files; }
    // Shown groups, in their order.
    size_t GetShownGroupCount() const { return fOrder.size(); }

    int GetSortColumn() const { return fSortColumn; }
    bool GetSortAscending() const { return fSortAscending; }
    void Sort(int column, bool ascending);

    bool IsGroupRow(const QModelIndex& index) const { return index.isValid() && index.internalId() == 0; }
    // The group of a group row or of a file row.
    uint32_t GroupOf(const QModelIndex& index) const;
    // The row (of GetRows) a file row shows.
    uint32_t RowIdOf(const QModelIndex& fileIndex) const;
    QModelIndex IndexOfGroup(uint32_t group) const;
    // Whether the group's caption was built (it is when the row is drawn).
    bool IsCaptionReady(uint32_t group) const { return fNodes[group].CaptionReady; }

    // After a deletion: the group keeps `remaining` (its caption is built
    // again), the file rows of the deleted rows go; a removed group goes whole.
    void ApplyChangedGroup(const TChangedFileGroup& change, const std::vector<uint32_t>& deletedRows);

    TShellInfoCache& ShellInfo() { return fShellInfo; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct TGroupNode {
        std::vector<uint32_t> Files; // in the shown order once sorted
        int64_t Size = 0;
        int64_t AllocatedSize = 0;
        std::string Caption;
        bool CaptionReady = false;
        // The files were asked for since the last sort (they are sorted then).
        bool FilesSorted = true;
    };

    void EnsureFilesSorted(uint32_t group) const;
    void SortFiles(TGroupNode& node) const;
    const std::string& CaptionOf(uint32_t group, int position) const;
    int IconIndexOf(std::string_view fileName) const;
    void UpdatePositions();

    TFileListRowsPtr fRows;
    TDuplicateMatches fMatch;
    mutable std::vector<TGroupNode> fNodes; // by group index
    std::vector<uint32_t> fOrder;           // group indexes, as shown
    std::vector<int32_t> fPositionOf;       // by group index; -1 once removed
    int fSortColumn = -1;
    bool fSortAscending = true;
    mutable TShellInfoCache fShellInfo;
};

} // namespace bh
