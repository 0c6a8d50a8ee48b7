/*
 * Presents groups of files to a tree view, addressing a group by its installed index rather than
 * by its place on screen. fNodes holds the groups and never shrinks between two calls of
 * SetGroups; fOrder lists the shown ones, and fPositionOf is its inverse. An index with internal
 * id 0 is a group row, while a file row carries its group index plus one. Sort, deletion and lazy
 * file sorting change these vectors, and each reorder or removal that reaches the view is
 * announced to it, so its persistent indexes stay right.
 */
#include "ui/widgets/file_groups_model.h"

#include "foundation/size_format.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QFont>
#include <algorithm>
#include <unordered_map>

namespace bh {

TFileGroupsModel::TFileGroupsModel(QObject* parent) : QAbstractItemModel(parent) {}

void TFileGroupsModel::SetGroups(TFileGroupsData data, TDuplicateMatches match) {
    beginResetModel();
    fRows = std::move(data.Rows);
    fMatch = match;
    // Clearing before resizing gives every group a fresh node; otherwise captions cached for the
    // previous groups would survive.
    fNodes.clear();
    fNodes.resize(data.Groups.size());
    // Totals come made with the groups; summing millions of rows here would hold the window up.
    const bool summed =
        data.Sizes.size() == data.Groups.size() && data.AllocatedSizes.size() == data.Groups.size();
    for (size_t g = 0; g < data.Groups.size(); ++g) {
        fNodes[g].Files = std::move(data.Groups[g]);
        // Both total vectors must match the group count, or both totals are summed from the rows.
        fNodes[g].Size = summed ? data.Sizes[g] : SumOfSizes(*fRows, fNodes[g].Files);
        fNodes[g].AllocatedSize =
            summed ? data.AllocatedSizes[g] : SumOfAllocatedSizes(*fRows, fNodes[g].Files);
    }
    fOrder.resize(fNodes.size());
    for (uint32_t g = 0; g < fOrder.size(); ++g)
        fOrder[g] = g;
    fSortColumn = -1;
    fSortAscending = true;
    UpdatePositions();
    endResetModel();
}

// Sends no signal and leaves the nodes marked as sorted, so the files keep the order they came in.
// The column matters to the next header click, which reads it to choose a direction.
void TFileGroupsModel::MarkOrderedBy(int column, bool ascending) {
    if (column < 0 || column >= kFileGroupColumnCount)
        return;
    fSortColumn = column;
    fSortAscending = ascending;
}

// Must run after every change to fOrder. With three groups and fOrder {2, 0} the result is {1, -1,
// 0}: group 1 is no longer shown.
void TFileGroupsModel::UpdatePositions() {
    fPositionOf.assign(fNodes.size(), -1);
    for (size_t i = 0; i < fOrder.size(); ++i)
        fPositionOf[fOrder[i]] = static_cast<int32_t>(i);
}

// Returns copies, so the result stays as it was when rows are removed later. A removed group keeps
// its slot, with no files.
std::vector<std::vector<uint32_t>> TFileGroupsModel::CurrentGroups() const {
    std::vector<std::vector<uint32_t>> groups(fNodes.size());
    for (size_t g = 0; g < fNodes.size(); ++g)
        groups[g] = fNodes[g].Files;
    return groups;
}

// Group 4 is stored as 5 in its file rows, which leaves 0 free to mark a group row. An invalid
// index also gives 0, the same as the first group, so callers have to check validity themselves.
uint32_t TFileGroupsModel::GroupOf(const QModelIndex& index) const {
    if (!index.isValid())
        return 0;
    return index.internalId() == 0 ? fOrder[index.row()] : static_cast<uint32_t>(index.internalId() - 1);
}

// Takes only a valid file row. The row is a position in the group's current file order, so an
// index kept from before a sort must be a persistent one.
uint32_t TFileGroupsModel::RowIdOf(const QModelIndex& fileIndex) const {
    return fNodes[GroupOf(fileIndex)].Files[fileIndex.row()];
}

QModelIndex TFileGroupsModel::IndexOfGroup(uint32_t group) const {
    if (group >= fPositionOf.size() || fPositionOf[group] < 0)
        return {};
    return createIndex(fPositionOf[group], 0, quintptr(0));
}

// ---- Sorting ----------------------------------------------------------------------------

void TFileGroupsModel::SortFiles(TGroupNode& node) const {
    // Set before the early return, so a group with nothing to sort is not looked at again on each
    // request.
    node.FilesSorted = true;
    if (fSortColumn < 0 || node.Files.size() < 2)
        return;
    const int column = fSortColumn;
    const bool ascending = fSortAscending;
    // Descending order turns the test round instead of reversing the result, so equal files keep
    // their earlier order in both directions.
    std::stable_sort(node.Files.begin(), node.Files.end(), [&](uint32_t a, uint32_t b) {
        const int order = CompareFileGroupFiles(*fRows, a, b, column);
        return ascending ? order < 0 : order > 0;
    });
}

// Called from index() and rowCount(), before file rows are handed out; this is why fNodes is
// mutable and the const methods can reorder it.
void TFileGroupsModel::EnsureFilesSorted(uint32_t group) const {
    if (!fNodes[group].FilesSorted)
        SortFiles(fNodes[group]);
}

void TFileGroupsModel::Sort(int column, bool ascending) {
    if (column < 0 || column >= kFileGroupColumnCount)
        return;
    // This signal has to come before the persistent indexes are read, because views may create
    // more of them in response.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    // Where each persistent index stands: its group and, for a file row, its row.
    struct TPlace {
        uint32_t Group;
        bool IsFile;
        uint32_t RowId;
    };
    // Groups and row ids are resolved while the old order still stands; after the sort, an old row
    // number would point at another group or file.
    std::vector<TPlace> places;
    places.reserve(from.size());
    for (const QModelIndex& index : from)
        places.push_back({GroupOf(index), !IsGroupRow(index), IsGroupRow(index) ? 0u : RowIdOf(index)});

    fSortColumn = column;
    fSortAscending = ascending;
    auto groupOrder = [&](uint32_t a, uint32_t b) {
        const TGroupNode& x = fNodes[a];
        const TGroupNode& y = fNodes[b];
        int order = 0;
        switch (column) {
        case fgcFileName:
            // A caption never drawn compares as empty.
            order = CompareTextAscii(x.CaptionReady ? x.Caption : std::string(),
                                     y.CaptionReady ? y.Caption : std::string());
            break;
        case fgcFiles:
            // Comparing both ways avoids a difference, which would wrap for unsigned counts or not
            // fit an int.
            order = x.Files.size() < y.Files.size() ? -1 : (y.Files.size() < x.Files.size() ? 1 : 0);
            break;
        case fgcSize:
            order = x.Size < y.Size ? -1 : (y.Size < x.Size ? 1 : 0);
            break;
        case fgcAllocatedSize:
            order = x.AllocatedSize < y.AllocatedSize ? -1 : (y.AllocatedSize < x.AllocatedSize ? 1 : 0);
            break;
        default:
            break;
        }
        return ascending ? order < 0 : order > 0;
    };
    std::stable_sort(fOrder.begin(), fOrder.end(), groupOrder);
    UpdatePositions();
    // The file rows the view knows are sorted now, the others when they are asked for.
    std::vector<bool> shown(fNodes.size(), false);
    for (const TPlace& place : places)
        if (place.IsFile)
            shown[place.Group] = true;
    // Every group becomes unsorted, but those with a persistent file index are sorted at once,
    // since the new row numbers looked up below must be final.
    for (size_t g = 0; g < fNodes.size(); ++g) {
        fNodes[g].FilesSorted = false;
        if (shown[g])
            SortFiles(fNodes[g]);
    }

    QModelIndexList to;
    to.reserve(from.size());
    // The two lists must stay parallel, so an entry that can't be placed gets an invalid index
    // instead of being skipped.
    for (qsizetype k = 0; k < from.size(); ++k) {
        const TPlace& place = places[k];
        const int32_t position = fPositionOf[place.Group];
        if (position < 0) {
            to.append(QModelIndex());
        } else if (!place.IsFile) {
            to.append(createIndex(position, from[k].column(), quintptr(0)));
        } else {
            const std::vector<uint32_t>& files = fNodes[place.Group].Files;
            const auto found = std::find(files.begin(), files.end(), place.RowId);
            to.append(found == files.end() ? QModelIndex()
                                           : createIndex(static_cast<int>(found - files.begin()),
                                                         from[k].column(), quintptr(place.Group + 1)));
        }
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- Deletion ------------------------------------------------------------------------------

void TFileGroupsModel::ApplyChangedGroup(const TChangedFileGroup& change,
                                         const std::vector<uint32_t>& deletedRows) {
    // Unknown and already removed groups are ignored, so a repeated removal does nothing.
    if (change.Group >= fNodes.size() || fPositionOf[change.Group] < 0)
        return;
    const int position = fPositionOf[change.Group];
    TGroupNode& node = fNodes[change.Group];
    // The node stays in fNodes, empty. Erasing it would shift the later group indexes and break
    // the ids held by their file rows.
    if (change.Removed) {
        beginRemoveRows({}, position, position);
        node.Files.clear();
        node.Size = 0;
        fOrder.erase(fOrder.begin() + position);
        // Positions are renewed before endRemoveRows, because the view may then ask for parents of
        // the rows that moved up.
        UpdatePositions();
        endRemoveRows();
        return;
    }
    const QModelIndex groupIndex = createIndex(position, 0, quintptr(0));
    // Each row is announced on its own, since the deleted rows need not be adjacent and every
    // removal shifts the rest. Removing 7 and 9 from {7, 8, 9} takes out row 0, then row 1.
    for (uint32_t rowId : deletedRows) {
        const auto found = std::find(node.Files.begin(), node.Files.end(), rowId);
        if (found == node.Files.end())
            continue;
        const int row = static_cast<int>(found - node.Files.begin());
        beginRemoveRows(groupIndex, row, row);
        node.Files.erase(found);
        endRemoveRows();
    }
    // The totals are taken from the change as given, not computed from the files left.
    node.Size = change.RemainingSize;
    node.AllocatedSize = change.RemainingAllocatedSize;
    node.CaptionReady = false;
    emit dataChanged(groupIndex, createIndex(position, kFileGroupColumnCount - 1, quintptr(0)));
}

// ---- The model ---------------------------------------------------------------------------

QModelIndex TFileGroupsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kFileGroupColumnCount)
        return {};
    // A top-level row is checked against the shown groups, not against all installed ones.
    if (!parent.isValid())
        return static_cast<size_t>(row) < fOrder.size() ? createIndex(row, column, quintptr(0))
                                                        : QModelIndex();
    if (!IsGroupRow(parent))
        return {};
    const uint32_t group = fOrder[parent.row()];
    EnsureFilesSorted(group);
    if (static_cast<size_t>(row) >= fNodes[group].Files.size())
        return {};
    return createIndex(row, column, quintptr(group + 1));
}

// The parent is always given in column 0, whatever the child's column, as Qt views expect.
QModelIndex TFileGroupsModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return IndexOfGroup(static_cast<uint32_t>(child.internalId() - 1));
}

int TFileGroupsModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(fOrder.size());
    // By Qt's convention only the first column has children; file rows have none.
    if (!IsGroupRow(parent) || parent.column() != 0)
        return 0;
    const uint32_t group = fOrder[parent.row()];
    EnsureFilesSorted(group);
    return static_cast<int>(fNodes[group].Files.size());
}

int TFileGroupsModel::columnCount(const QModelIndex&) const {
    return kFileGroupColumnCount;
}

// Answers without sorting the files, so drawing the expand mark of a closed group stays cheap,
// whereas rowCount() may sort.
bool TFileGroupsModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return !fOrder.empty();
    return IsGroupRow(parent) && parent.column() == 0 && !fNodes[fOrder[parent.row()]].Files.empty();
}

// The position counts only in the call that builds the caption. Later calls return the cached text
// until a deletion in the group clears the flag.
const std::string& TFileGroupsModel::CaptionOf(uint32_t group, int position) const {
    TGroupNode& node = fNodes[group];
    if (!node.CaptionReady) {
        node.Caption = FileGroupCaption(fMatch, *fRows, node.Files, position, [this](std::string_view name) {
            return fShellInfo.GetShellInfo(std::string(name), 0, false).Description;
        });
        node.CaptionReady = true;
    }
    return node.Caption;
}

int TFileGroupsModel::IconIndexOf(std::string_view fileName) const {
    const std::string name(fileName);
    return fShellInfo.GetShellInfo(name, 0, ExtractFileExt(name).empty()).CloseIndex;
}

QVariant TFileGroupsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !fRows)
        return {};
    const bool isGroup = IsGroupRow(index);
    const uint32_t group = GroupOf(index);
    const TGroupNode& node = fNodes[group];
    switch (role) {
    case Qt::DisplayRole: {
        if (!isGroup)
            return QString::fromStdString(FileGroupFileCellText(*fRows, RowIdOf(index), index.column()));
        switch (index.column()) {
        case fgcFileName:
            return QString::fromStdString(CaptionOf(group, index.row()));
        case fgcFiles:
            return QString::number(node.Files.size());
        case fgcSize:
            return QString::fromStdString(FormatByteSize(node.Size));
        case fgcAllocatedSize:
            return QString::fromStdString(FormatByteSize(node.AllocatedSize));
        default:
            return QString();
        }
    }
    case Qt::DecorationRole:
        if (index.column() != fgcFileName)
            return {};
        // A group borrows the icon of the file that currently stands first, so sorting its files
        // can change it.
        if (isGroup)
            return fShellInfo.GetImage(node.Files.empty() ? 0 : IconIndexOf(fRows->FileName(node.Files[0])));
        return fShellInfo.GetImage(IconIndexOf(fRows->FileName(RowIdOf(index))));
    case Qt::FontRole: {
        if (!isGroup)
            return {};
        QFont font;
        font.setBold(true);
        return font;
    }
    case Qt::ForegroundRole:
        return ToQColor(isGroup ? GetThemePalette().HeaderTextColor : GetThemePalette().TextColor);
    case Qt::TextAlignmentRole:
        // The flags are turned into an int because the view reads this role as a number.
        return int((GetFileGroupColumn(index.column()).RightAligned ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TFileGroupsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kFileGroupColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(GetFileGroupColumn(section).Caption);
    if (role == Qt::TextAlignmentRole)
        return int((GetFileGroupColumn(section).RightAligned ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TFileGroupsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The extra flag tells the view that a file row never unfolds, which spares it the question.
    return IsGroupRow(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                             : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace bh
