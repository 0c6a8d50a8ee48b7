#pragma once
// The rows of the file-list window as a flat item model: the rows in the
// order of the sort column, without those the name filter hides. Sorting
// and filtering keep the selection and the current row; rows taken out
// leave the view as removed rows, the others keeping their selection. A
// new list reaches the view in steps, its first rows at once and the others
// on the next turns of the event loop, so that no step holds the window up;
// cells are made from the rows only when they are drawn.

#include "ui/file_list_rows.h"
#include "ui/file_name_filter.h"
#include "ui/widgets/shell_info.h"

#include <QAbstractItemModel>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;

namespace bh {

class TFileListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TFileListModel(QObject* parent = nullptr);

    // New rows in their given order, without a sort column, and the filter.
    void SetRows(TFileListRowsPtr rows, TFileNameFilterMasks filter);
    const TFileListRowsPtr& GetRows() const { return fRows; }
    // Every row of the list, shown or hidden.
    size_t GetListCount() const { return OrderCount(); }
    // Rows the filter shows that have not reached the view yet.
    bool IsFilling() const { return fExposed < ShownCount(); }
    // Hands the view every row now.
    void FinishFilling();

    // -1 before the first sort.
    int GetSortColumn() const { return fSortColumn; }
    bool GetSortAscending() const { return fSortAscending; }
    void Sort(int column, bool ascending);

    const TFileNameFilterMasks& GetFilter() const { return fFilter; }
    void SetFilter(TFileNameFilterMasks filter);

    // The row of the list an index shows, and the index of a row (invalid
    // when it is hidden or no longer in the list).
    uint32_t RowIdOf(const QModelIndex& index) const { return ShownAt(index.row()); }
    QModelIndex IndexOfRowId(uint32_t rowId) const;
    bool ContainsRowId(uint32_t rowId) const;
    // Takes the rows out of the list; the view sees each run of them removed.
    void RemoveRowIds(const std::vector<uint32_t>& rowIds);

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
    // Changes the order or the shown rows inside one layout change that
    // moves the persistent indexes (the selection, the current row) along.
    void ChangeLayout(const std::function<void()>& change);
    void Refilter();
    // The list in its order: the rows' own order until the first sort or
    // removal writes it out.
    std::vector<uint32_t>& WrittenOrder();
    size_t OrderCount() const { return fOrder.empty() && fOrderIsRows ? fInList.size() : fOrder.size(); }
    uint32_t OrderAt(size_t position) const {
        return fOrder.empty() && fOrderIsRows ? static_cast<uint32_t>(position) : fOrder[position];
    }
    // The rows shown: the list itself while no filter hides any.
    size_t ShownCount() const { return fFilter.IsEmpty() ? OrderCount() : fVisible.size(); }
    uint32_t ShownAt(size_t position) const {
        return fFilter.IsEmpty() ? OrderAt(position) : fVisible[position];
    }
    // The rows the view has: the shown ones it was handed so far.
    int ExposedCount() const { return static_cast<int>(std::min(fExposed, ShownCount())); }
    void ExposeMore();
    int IconIndexOf(uint32_t rowId) const;

    TFileListRowsPtr fRows;
    std::vector<uint32_t> fOrder;   // the list, in sort order, once written out
    bool fOrderIsRows = false;      // fOrder empty stands for the rows' own order
    std::vector<uint32_t> fVisible; // the rows a filter lets through
    std::vector<bool> fInList;      // by row id: still in the list
    size_t fExposed = 0;
    QTimer* fFillTimer = nullptr;
    int fSortColumn = -1;
    bool fSortAscending = true;
    TFileNameFilterMasks fFilter;
    mutable TShellInfoCache fShellInfo;
};

} // namespace bh
