/*
 * Feeds a flat list of rows to a Qt view through three layers: the list in sort order, the part of
 * it the name filter passes, and fExposed, the count of those rows the view has been told of.
 * Sorting, filtering and removal work on row ids, which stay fixed, while the view works on
 * positions; ShownAt leads from one to the other. SetRows starts a list and a timer hands over the
 * rest in steps, and the calls that reorder or remove rows finish that filling first.
 */
#include "ui/widgets/file_list_model.h"

#include "foundation/parallel.h"
#include "platform/file_attributes.h"
#include "platform/file_system.h"
#include "ui/file_list_columns.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QTimer>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace bh {

namespace {

// The rows a new list hands the view at once, and on each later turn of the
// event loop: each step costs the view time in proportion to its rows.
constexpr size_t kFirstRowsShown = 65536;
// A list of 600000 rows is shown as 65536 rows at once, then as 327680, 589824 and 600000 after
// three steps.
constexpr size_t kRowsShownPerStep = 262144;
// The runs of rows a removal tells the view of one by one.
constexpr size_t kRemovalRunsAtMost = 16;

} // namespace

TFileListModel::TFileListModel(QObject* parent) : QAbstractItemModel(parent) {
    fFillTimer = new QTimer(this);
    fFillTimer->setInterval(0);
    connect(fFillTimer, &QTimer::timeout, this, [this] { ExposeMore(); });
}

void TFileListModel::SetRows(TFileListRowsPtr rows, TFileNameFilterMasks filter) {
    // A step still due would belong to the old rows, so the timer stops before anything changes.
    // Null rows give an empty list. The reset makes the view forget its indexes, so no selection
    // is carried over.
    fFillTimer->stop();
    beginResetModel();
    fRows = std::move(rows);
    fFilter = std::move(filter);
    const size_t count = fRows ? fRows->Count() : 0;
    fOrder.clear();
    fOrder.shrink_to_fit();
    // An empty fOrder with this flag set reads as 0, 1, 2 and so on, so a list that is never
    // sorted or cut needs no order in memory.
    fOrderIsRows = true;
    fInList.assign(count, true);
    fSortColumn = -1;
    fSortAscending = true;
    Refilter();
    fExposed = std::min(ShownCount(), kFirstRowsShown);
    endResetModel();
    if (IsFilling())
        fFillTimer->start();
}

std::vector<uint32_t>& TFileListModel::WrittenOrder() {
    if (fOrderIsRows && fOrder.empty()) {
        fOrder.resize(fInList.size());
        std::iota(fOrder.begin(), fOrder.end(), 0u);
    }
    // Stays off until the next SetRows: once the last row is removed, the empty fOrder must mean
    // an empty list and not the rows' own order again.
    fOrderIsRows = false;
    return fOrder;
}

void TFileListModel::ExposeMore() {
    const size_t shown = ShownCount();
    if (fExposed >= shown) {
        fFillTimer->stop();
        return;
    }
    const size_t next = std::min(shown, fExposed + kRowsShownPerStep);
    // Qt takes the last row inclusively, and rowCount must still give the old count at this call,
    // so fExposed moves between the two calls.
    beginInsertRows({}, static_cast<int>(fExposed), static_cast<int>(next - 1));
    fExposed = next;
    endInsertRows();
    if (fExposed >= shown)
        fFillTimer->stop();
}

void TFileListModel::FinishFilling() {
    fFillTimer->stop();
    const size_t shown = ShownCount();
    if (fExposed >= shown)
        return;
    beginInsertRows({}, static_cast<int>(fExposed), static_cast<int>(shown - 1));
    fExposed = shown;
    endInsertRows();
}

// Rebuilds fVisible from the current order without telling the view, so callers run it inside a
// reset or a layout change.
void TFileListModel::Refilter() {
    fVisible.clear();
    if (fFilter.IsEmpty()) {
        fVisible.shrink_to_fit();
        return;
    }
    // Slices of the list are filtered at once and joined in order.
    const int32_t count = static_cast<int32_t>(OrderCount());
    if (count == 0)
        return;
    // One task for each 16384 rows, up to the effective task count: 50000 rows make at most 3, and
    // fewer than 16384 run as one.
    const int32_t tasks = std::min(parallel_detail::EffectiveTaskCount(-1), std::max(1, count / 16384));
    const std::vector<TIndexRange> ranges = MakeIndexRanges(count, tasks);
    std::vector<std::vector<uint32_t>> passed(ranges.size());
    TForEach<TIndexRange>::ForEach(
        ranges, nullptr,
        [&](const TIndexRange& range, int32_t slice) {
            // LastIndex belongs to the range. Each slice writes to its own vector, so the tasks
            // need no lock, and joining the slices by number keeps the sort order.
            for (int32_t k = range.FirstIndex; k <= range.LastIndex; ++k) {
                const uint32_t row = OrderAt(static_cast<size_t>(k));
                if (fFilter.PassesFilter(fRows->FileName(row)))
                    passed[slice].push_back(row);
            }
        },
        tasks);
    size_t total = 0;
    for (const std::vector<uint32_t>& slice : passed)
        total += slice.size();
    fVisible.reserve(total);
    for (const std::vector<uint32_t>& slice : passed)
        fVisible.insert(fVisible.end(), slice.begin(), slice.end());
}

void TFileListModel::ChangeLayout(const std::function<void()>& change) {
    // The view has every row before their order changes.
    FinishFilling();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    // Persistent indexes hold positions, which the change makes stale, so the row ids behind them
    // are noted first and looked up again afterwards. If row id 7 is at position 2 and ends at 5,
    // its index moves from 2 to 5.
    std::vector<uint32_t> ids;
    ids.reserve(from.size());
    for (const QModelIndex& index : from)
        ids.push_back(ShownAt(index.row()));
    change();
    fExposed = ShownCount();
    std::unordered_map<uint32_t, int> positions;
    // -1 marks a row not found again, hidden or removed; its index becomes invalid and so leaves
    // the selection.
    for (uint32_t id : ids)
        positions.emplace(id, -1);
    if (!positions.empty())
        for (size_t i = 0; i < ShownCount(); ++i)
            if (auto found = positions.find(ShownAt(i)); found != positions.end())
                found->second = static_cast<int>(i);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype k = 0; k < from.size(); ++k) {
        const int position = positions[ids[k]];
        to.append(position < 0 ? QModelIndex() : createIndex(position, from[k].column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFileListModel::Sort(int column, bool ascending) {
    if (!fRows || column < 0 || column >= kFileListColumnCount)
        return;
    ChangeLayout([&] {
        fSortColumn = column;
        fSortAscending = ascending;
        SortFileListRows(*fRows, WrittenOrder(), column, ascending);
        // fVisible holds its rows in list order, so a new order means filtering again even though
        // the filter is the same.
        Refilter();
    });
}

void TFileListModel::SetFilter(TFileNameFilterMasks filter) {
    ChangeLayout([&] {
        // The filter is replaced inside the change because ShownAt picks its list by it: the ids
        // noted beforehand have to be read under the old filter.
        fFilter = std::move(filter);
        if (fRows)
            Refilter();
    });
}

QModelIndex TFileListModel::IndexOfRowId(uint32_t rowId) const {
    if (!ContainsRowId(rowId))
        return {};
    // Searches just the rows the view has, one by one, so a row still waiting to be handed over
    // gives an invalid index too.
    const int count = ExposedCount();
    for (int i = 0; i < count; ++i)
        if (ShownAt(static_cast<size_t>(i)) == rowId)
            return createIndex(i, 0);
    return {};
}

bool TFileListModel::ContainsRowId(uint32_t rowId) const {
    return rowId < fInList.size() && fInList[rowId];
}

void TFileListModel::RemoveRowIds(const std::vector<uint32_t>& rowIds) {
    std::vector<bool> going(fInList.size());
    bool any = false;
    for (uint32_t id : rowIds)
        if (id < fInList.size() && fInList[id]) {
            // Marking by id makes duplicates harmless; ids out of range or already removed are
            // passed over.
            going[id] = true;
            any = true;
        }
    if (!any)
        return;
    FinishFilling();
    // The shown rows that go, as runs of positions.
    std::vector<std::pair<int, int>> runs;
    // Positions 3, 4, 5 and 9 make the runs (3, 5) and (9, 9), both ends included. Rows the filter
    // hides make no run.
    for (size_t i = 0; i < ShownCount(); ++i)
        if (going[ShownAt(i)]) {
            const int position = static_cast<int>(i);
            if (!runs.empty() && runs.back().second + 1 == position)
                runs.back().second = position;
            else
                runs.emplace_back(position, position);
        }
    auto takeOut = [&] {
        for (size_t id = 0; id < going.size(); ++id)
            if (going[id])
                fInList[id] = false;
        std::erase_if(WrittenOrder(), [this](uint32_t id) { return !fInList[id]; });
        std::erase_if(fVisible, [this](uint32_t id) { return !fInList[id]; });
        fExposed = ShownCount();
    };
    // Each removal costs the view in proportion to the list: rows scattered
    // over many runs go in one layout change.
    if (runs.size() > kRemovalRunsAtMost) {
        ChangeLayout(takeOut);
        return;
    }
    // The view is told of each run, the last first, so that the rows that
    // stay keep their selection and no other row takes a removed one's place.
    std::vector<uint32_t>& shown = fFilter.IsEmpty() ? WrittenOrder() : fVisible;
    // Going backwards also keeps the positions of the runs still to come right: with 9 taken out
    // first, 3 to 5 still name the same rows.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        shown.erase(shown.begin() + run->first, shown.begin() + run->second + 1);
        fExposed = ShownCount();
        endRemoveRows();
    }
    // The shown rows are gone by now; this clears the ids from fInList and takes hidden rows, and
    // rows so far cut only from fVisible, out of the order. Nothing the view sees changes.
    takeOut();
}

QModelIndex TFileListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || column >= kFileListColumnCount || row >= ExposedCount())
        return {};
    return createIndex(row, column);
}

QModelIndex TFileListModel::parent(const QModelIndex&) const {
    return {};
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ExposedCount();
}

int TFileListModel::columnCount(const QModelIndex&) const {
    return kFileListColumnCount;
}

bool TFileListModel::hasChildren(const QModelIndex& parent) const {
    return !parent.isValid() && ExposedCount() > 0;
}

int TFileListModel::IconIndexOf(uint32_t rowId) const {
    const TFileData& row = fRows->Row(rowId);
    const std::string name(row.FileName());
    // A name without an extension has the generic icon; it is not cached by name.
    const bool noCache = !row.IsFolder() && ExtractFileExt(name).empty();
    return fShellInfo.GetShellInfo(name, row.Attributes & FILE_ATTRIBUTE_DIRECTORY, noCache).CloseIndex;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !fRows || index.row() >= ExposedCount())
        return {};
    const uint32_t rowId = ShownAt(static_cast<size_t>(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(FileListCellText(*fRows, rowId, index.column()));
    case Qt::DecorationRole:
        if (index.column() == flcFileName)
            return fShellInfo.GetImage(IconIndexOf(rowId));
        return {};
    case Qt::ForegroundRole: {
        const uint32_t attributes = fRows->Row(rowId).Attributes;
        const TThemePalette palette = GetThemePalette();
        // The first match wins, so a file both compressed and hidden has the compressed colour.
        if (attributes & (FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS))
            return ToQColor(palette.CompressedTextColor);
        if (attributes & FILE_ATTRIBUTE_HIDDEN)
            return ToQColor(palette.GrayTextColor);
        return ToQColor(palette.TextColor);
    }
    case Qt::TextAlignmentRole:
        return int((GetFileListColumn(index.column()).RightAligned ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kFileListColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(GetFileListColumn(section).Caption);
    // Of the captions only "Size" stands at the right.
    if (role == Qt::TextAlignmentRole)
        return int((section == flcSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

} // namespace bh
