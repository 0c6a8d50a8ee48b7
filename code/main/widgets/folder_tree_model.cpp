/*
 * Presents a scanned folder tree to a Qt view as an item model with a single root row. A node
 * begins as a bare link to its scan entry; its record is made when a cell, icon or expansion first
 * needs it, and its child rows when PrepareExpansion lets it open. Model indexes carry the node's
 * address and take their row from its Index, so whatever moves, adds or removes nodes has to
 * renumber them inside the matching Qt begin/end or layout signals. The owner's callbacks in
 * fContext decide what is hidden, what may expand and what happens when a node is freed.
 */
#include "main/widgets/folder_tree_model.h"

#include "foundation/ui_thread.h"
#include "main/fake_folder.h"
#include "main/folder_disk_comparison_queue.h"
#include "main/folder_watch_opener.h"
#include "main/retired_watchers.h"
#include "platform/file_attributes.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/win32_error.h"
#include "scan/indexed_root_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <algorithm>
#include <numeric>
#include <string_view>

namespace bh {

namespace {

// True when path lies below folder (both without trailing "/").
bool IsPathBelow(std::string_view path, std::string_view folder, TNameComparison comparison) {
    // The root already ends in its slash, so the general test below would fail for it: in "/usr"
    // the character at position 1 is 'u', not '/'.
    if (folder == "/")
        return path.size() > 1 && path[0] == '/';
    // The slash keeps siblings apart: for folder "/a/b", "/a/b/c" has one at position 4 and
    // passes, "/a/bc" has 'c' there and fails. The size test comes first so that position exists;
    // a path is not below itself.
    return path.size() > folder.size() && path[folder.size()] == '/' &&
           SameNames(path.substr(0, folder.size()), folder, comparison);
}

// Shared by cells and header, so a caption lines up with the values under it.
Qt::Alignment AlignmentOf(int32_t column) {
    switch (GetFolderTreeColumn(column).Alignment) {
    case TColumnAlignment::caRight:
        return Qt::AlignRight | Qt::AlignVCenter;
    case TColumnAlignment::caCenter:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

// Counts the steps up to the root: 0 for the root, 1 for its children.
int32_t TTreeNode::Level() const {
    int32_t level = 0;
    for (const TTreeNode* n = Parent; n; n = n->Parent)
        ++level;
    return level;
}

// Starts at the parent, so a node is not below itself, and a null ancestor gives false.
bool TTreeNode::IsBelow(const TTreeNode* ancestor) const {
    for (const TTreeNode* n = Parent; n; n = n->Parent)
        if (n == ancestor)
            return true;
    return false;
}

TFolderTreeModel::TFolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent), fRetiredWatchers(std::make_shared<TRetiredWatchers>()),
      fWatchOpener(std::make_unique<TFolderWatchOpener>(kFolderComparisonAnswerWithinMs)) {}

TFolderTreeModel::~TFolderTreeModel() {
    // Whoever set the context may be gone already.
    fContext = {};
    // With the context emptied, FreeNode no longer calls OnFreeNode. The nodes go here, while
    // fRetiredWatchers and fWatchOpener still exist, because InitNode gave each record plain
    // pointers to both.
    if (fRoot)
        FreeNode(fRoot.get());
    fRoot.reset();
}

bool TFolderTreeModel::IsOpeningWatches() const {
    return fWatchOpener->IsOpening();
}

// ---- Nodes and records ------------------------------------------------------

void TFolderTreeModel::SetRootEntry(TIndexedFile* root) {
    // The old nodes are freed inside the reset, since indexes the view holds point straight at
    // them. A null root leaves an empty model.
    beginResetModel();
    if (fRoot)
        FreeNode(fRoot.get());
    fRoot.reset();
    if (root) {
        fRoot = std::make_unique<TTreeNode>();
        fRoot->Entry = root;
    }
    endResetModel();
}

TTreeNode* TFolderTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

// The row comes from the node's stored Index, not from a search, so it is right just as long as
// Index matches the node's place in its parent's Children.
QModelIndex TFolderTreeModel::IndexOf(const TTreeNode* node, int column) const {
    return node ? createIndex(node->Index, column, const_cast<TTreeNode*>(node)) : QModelIndex();
}

// Makes the record on first use, so for a node that is not null the result is not null either.
TNodeData* TFolderTreeModel::DataOf(TTreeNode* node) {
    if (!node)
        return nullptr;
    if (!node->Data)
        InitNode(node, false);
    return node->Data.get();
}

// Lets the const model methods make a missing record: Qt asks for data through a const interface,
// while records are made on demand.
void TFolderTreeModel::EnsureInitialized(const TTreeNode* node) const {
    if (node && !node->Data)
        const_cast<TFolderTreeModel*>(this)->InitNode(const_cast<TTreeNode*>(node), false);
}

bool TFolderTreeModel::IsFilteredNow(TTreeNode* node) {
    // The difference view hides unchanged files as well as unchanged folders.
    if (fContext.DifferenceView)
        return fContext.NodeDiffersFromReference && !fContext.NodeDiffersFromReference(node);
    TIndexedFile* entry = EntryOf(node);
    TIndexedFolder* folder = entry ? entry->AsFolder() : nullptr;
    if (!folder)
        return false;
    // Outside the difference view, files stay visible and a folder whose total file count is 0 is
    // hidden. The root is exempt, so an empty scan still shows its row.
    return folder->GetTotalFileNumber() == 0 && entry != GetRootEntry();
}

// Makes the record if there is none, then refreshes the filter flag, the sorted child list and the
// expand button. With reInit a folder also loses its child rows, to be built again at the next
// expansion.
void TFolderTreeModel::InitNode(TTreeNode* node, bool reInit) {
    TNodeData* data = node->Data.get();
    if (!data) {
        node->Data =
            std::make_unique<TNodeData>(node, node->Entry, fRetiredWatchers.get(), fWatchOpener.get());
        data = node->Data.get();
        data->Index = node->Index;
        if (node->Entry)
            data->Name = node->Entry->GetName();
        node->Set(vsInitialized, true);
    }
    TIndexedFile* entry = data->FileOrFolder;
    TIndexedFolder* folder = entry ? entry->AsFolder() : nullptr;
    if (folder && reInit)
        DeleteChildren(node);
    node->Set(vsFiltered, IsFilteredNow(node));
    // InitChildren later builds the rows from the record's sorted list, not from the folder
    // itself.
    if (folder)
        data->TakeSortedChildren();
    if (!entry)
        return;
    if (!folder || folder->GetIsInitialized()) {
        SetNodeHasChildren(entry, node);
        return;
    }
    // Still being enumerated: the expand button follows when the listing ends.
    std::weak_ptr<TNodeData*> alive = data->GetAliveToken();
    // Copied into the callback, so that fContext need not be read when the listing ends.
    auto queue = fContext.QueueOnMainThread;
    // The update runs later, when the node may be gone. It touches the model and the node only
    // after the record's token locks; a freed record turns it into a no-op.
    folder->SetOnInitialized([this, alive, queue](TIndexedFolder*) {
        auto update = [this, alive] {
            if (auto record = alive.lock()) {
                SetNodeHasChildren((*record)->FileOrFolder, (*record)->Node);
                InvalidateNode((*record)->Node);
            }
        };
        if (queue)
            queue(update);
        else
            GetUiThread()->Queue(update);
    });
    // The listing may have ended between the check above and the registration of the callback, so
    // it is checked once more. Should both paths run, the second finds vsHasChildren set and
    // returns.
    if (folder->GetIsInitialized())
        SetNodeHasChildren(entry, node);
}

// Raises vsHasChildren but does not lower it; DeleteChildren and PrepareExpansion do that. A
// loose-files node counts as having children whatever its totals say.
void TFolderTreeModel::SetNodeHasChildren(TIndexedFile* entry, TTreeNode* node) {
    TIndexedFolder* folder = entry ? entry->AsFolder() : nullptr;
    if (!folder || node->Has(vsHasChildren))
        return;
    if (folder->GetTotalFolderNumber() > 0 || folder->GetTotalFileNumber() > 0 || TFakeFolder::From(folder)) {
        node->Set(vsHasChildren, true);
        // vsChildrenReported holds the answer hasChildren last gave. The signal is needed just
        // when the view was told there are none, or has not asked yet.
        if (!node->Has(vsChildrenReported))
            emit NodeHasChildrenChanged(IndexOf(node));
    }
}

// Answers for a node without a record and does not make one, so asking about a row stays cheap. A
// folder still being listed gives false; once the node has a record, InitNode's callback corrects
// that.
bool TFolderTreeModel::PredictHasChildren(const TTreeNode* node) const {
    const TIndexedFolder* folder = node->Entry ? node->Entry->AsFolder() : nullptr;
    if (!folder)
        return false;
    if (TFakeFolder::From(folder))
        return true;
    return folder->GetIsInitialized() &&
           (folder->GetTotalFolderNumber() > 0 || folder->GetTotalFileNumber() > 0);
}

void TFolderTreeModel::InitChildren(TTreeNode* node) {
    TNodeData* data = DataOf(node);
    // Set before the early return and for an empty list too, so that a node without rows is not
    // built again at each expansion.
    node->Set(vsChildrenCounted, true);
    if (!data->FileOrFolder || !data->FileOrFolder->IsFolder())
        return;
    const std::vector<TIndexedFile*>& snapshot = data->SortedChildren;
    if (!snapshot.empty()) {
        // Qt expects the last row inclusive: 3 children are announced as rows 0 to 2. An empty
        // list would give 0 to -1, hence the check above.
        beginInsertRows(IndexOf(node), 0, static_cast<int>(snapshot.size()) - 1);
        node->Children.reserve(snapshot.size());
        for (size_t i = 0; i < snapshot.size(); ++i) {
            auto child = std::make_unique<TTreeNode>();
            child->Parent = node;
            child->Entry = snapshot[i];
            child->Index = static_cast<int32_t>(i);
            // Known before the view shows the row: a hidden one never shows.
            child->Set(vsFiltered, IsFilteredNow(child.get()));
            node->Children.push_back(std::move(child));
        }
        endInsertRows();
    }
    // Reached with an empty list as well, so an opened folder without rows is monitored too.
    data->StartMonitoring();
    data->fOnFileSystemChange = fContext.OnFolderChange;
}

// Called before a node opens; false means it must stay closed. Rows are built here on the first
// expansion, or anew when the record was marked as changed.
bool TFolderTreeModel::PrepareExpansion(TTreeNode* node) {
    TNodeData* data = DataOf(node);
    if (!data)
        return false;
    if (fContext.CanExpand && !fContext.CanExpand(node))
        return false;
    if (data->IsChanged()) {
        // Cleared before the rebuild, so a mark set while it runs is not wiped by this call.
        data->MarkUnchanged();
        DeleteChildren(node);
        data->ClearSortedChildren();
        node->Set(vsHasChildren, false);
        // Takes the child list afresh and, with vsHasChildren lowered, decides on the expand
        // button again. DeleteChildren has also lowered vsChildrenCounted, so the check below
        // builds new rows.
        InitNode(node, true);
    }
    if (!node->Has(vsChildrenCounted))
        InitChildren(node);
    return true;
}

// ---- Node edits ---------------------------------------------------------------

void TFolderTreeModel::FreeNode(TTreeNode* node) {
    // Children go first, and OnFreeNode runs while the node's own record still exists. The node
    // itself is left to its owner, which is the parent's Children or fRoot.
    FreeNodes(node->Children);
    if (fContext.OnFreeNode)
        fContext.OnFreeNode(node);
    node->Data.reset();
}

void TFolderTreeModel::FreeNodes(std::vector<std::unique_ptr<TTreeNode>>& nodes) {
    for (std::unique_ptr<TTreeNode>& child : nodes)
        FreeNode(child.get());
    nodes.clear();
}

void TFolderTreeModel::DeleteChildren(TTreeNode* node) {
    if (!node->Children.empty()) {
        beginRemoveRows(IndexOf(node), 0, static_cast<int>(node->Children.size()) - 1);
        FreeNodes(node->Children);
        endRemoveRows();
    }
    // Lowered even when there were no rows, so that the next expansion runs InitChildren again.
    node->Set(vsChildrenCounted, false);
    node->Set(vsHasChildren, false);
}

// Appends the entry as the last row whatever the sort order is; SortChildren has to move it into
// place.
TTreeNode* TFolderTreeModel::AddChildNode(TTreeNode* node, TIndexedFile* entry) {
    const int row = static_cast<int>(node->Children.size());
    beginInsertRows(IndexOf(node), row, row);
    auto child = std::make_unique<TTreeNode>();
    child->Parent = node;
    child->Entry = entry;
    child->Index = row;
    child->Set(vsFiltered, IsFilteredNow(child.get()));
    TTreeNode* added = child.get();
    node->Children.push_back(std::move(child));
    // Marks the rows as built; otherwise the next expansion would run InitChildren and insert its
    // whole list after this row.
    node->Set(vsChildrenCounted, true);
    node->Set(vsHasChildren, true);
    endInsertRows();
    // Comes after endInsertRows because it can emit NodeHasChildrenChanged with the new node's
    // index, which the view must already know.
    InitNode(added, true);
    return added;
}

void TFolderTreeModel::DeleteNode(TTreeNode* node) {
    TTreeNode* parent = node->Parent;
    // The root has no parent row to be removed from, so deleting it empties the model.
    if (!parent) {
        Clear();
        return;
    }
    // Copied because the erase below destroys the node.
    const int row = node->Index;
    beginRemoveRows(IndexOf(parent), row, row);
    FreeNode(node);
    parent->Children.erase(parent->Children.begin() + row);
    // Later siblings move up by one: with row 2 of 5 removed, the old rows 3 and 4 become 2 and 3.
    // This has to be done before endRemoveRows, after which the view builds on the new rows.
    for (size_t i = row; i < parent->Children.size(); ++i)
        parent->Children[i]->Index = static_cast<int32_t>(i);
    endRemoveRows();
}

std::unique_ptr<TWatcherParking> TFolderTreeModel::ParkWatchers() {
    return std::make_unique<TWatcherParking>(fRetiredWatchers);
}

void TFolderTreeModel::BeginParkingWatchers() {
    fRetiredWatchers->BeginParking();
}

void TFolderTreeModel::EndParkingWatchers() {
    fRetiredWatchers->EndParking();
}

void TFolderTreeModel::InvalidateNode(TTreeNode* node) {
    // Covers every column, from 0 to the last, so the whole row is repainted.
    if (node)
        emit dataChanged(IndexOf(node, 0), IndexOf(node, kFolderTreeColumnCount - 1));
}

// ---- Sorting ------------------------------------------------------------------

void TFolderTreeModel::SetSort(int32_t column, TSortDirection direction) {
    // Merely remembered; rows move when SortChildren is called next.
    fSortColumn = column;
    fSortDirection = direction;
}

// The icons and type of a node's entry: a loose-files node is "Files" with
// the generic icon; a scan root carries no attributes of its own, yet it is a folder.
TShellInfoRec TFolderTreeModel::NodeImageInfo(const TIndexedFile* entry) {
    if (!entry)
        return {};
    if (TFakeFolder::From(entry))
        return {0, 0, "Files"};
    const uint32_t attributes =
        entry->GetAttributes() | (entry->IsFolder() ? uint32_t{FILE_ATTRIBUTE_DIRECTORY} : 0u);
    return fShellInfo.GetShellInfo(entry->GetFullPath(), attributes, false);
}

// The first call for a node with a record stores its description and both icon indexes there. A
// node without a record is looked up each time and gets none, so sorting by type does not make
// records for rows nobody has seen.
std::string TFolderTreeModel::DescriptionOf(TTreeNode* node) {
    if (TNodeData* data = node->Data.get()) {
        if (!data->ImageIndexRetrieved) {
            data->ImageIndexRetrieved = true;
            TShellInfoRec info = NodeImageInfo(data->FileOrFolder);
            data->OpenIndex = info.OpenIndex;
            data->CloseIndex = info.CloseIndex;
            data->Description = info.Description;
        }
        return data->Description;
    }
    return NodeImageInfo(node->Entry).Description;
}

void TFolderTreeModel::SortChildrenOf(TTreeNode* node) {
    std::vector<std::unique_ptr<TTreeNode>>& children = node->Children;
    const size_t count = children.size();
    if (count < 2)
        return;
    // The sort arranges row numbers, not nodes; the nodes are moved once at the end.
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    const bool descending = fSortDirection == sdDescending;
    // Every key is read once: the values may change on workers while the sort runs.
    auto sortBy = [&](const auto& keys, auto compare) {
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            // Descending order swaps the arguments and does not reverse the result, so entries
            // with equal keys keep their present order in both directions.
            return descending ? compare(keys[b], keys[a]) : compare(keys[a], keys[b]);
        });
    };
    switch (SortKeyKindOf(fSortColumn)) {
    case TSortKeyKind::skText: {
        auto compareText = [](std::string_view a, std::string_view b) { return CompareTextAscii(a, b) < 0; };
        if (fSortColumn == ftcName) {
            // Names stay where they are while the sort runs: no copies.
            std::vector<std::string_view> keys(count);
            for (size_t i = 0; i < count; ++i)
                if (children[i]->Entry)
                    keys[i] = children[i]->Entry->GetName();
            sortBy(keys, compareText);
            break;
        }
        // These texts are built on the fly, so unlike the names they have to be kept as copies. A
        // child without an entry sorts as empty text, and as 0 in the numeric columns.
        std::vector<std::string> keys(count);
        for (size_t i = 0; i < count; ++i) {
            TTreeNode* child = children[i].get();
            if (child->Entry)
                keys[i] = fSortColumn == ftcType ? DescriptionOf(child) : child->Entry->GetFullPath();
        }
        sortBy(keys, compareText);
        break;
    }
    case TSortKeyKind::skReal: {
        std::vector<double> keys(count);
        for (size_t i = 0; i < count; ++i)
            keys[i] = children[i]->Entry ? RealSortKey(children[i]->Entry) : 0;
        sortBy(keys, [](double a, double b) { return a < b; });
        break;
    }
    case TSortKeyKind::skNumber: {
        std::vector<int64_t> keys(count);
        for (size_t i = 0; i < count; ++i)
            keys[i] = children[i]->Entry ? NumberSortKey(fSortColumn, children[i]->Entry, fComparison) : 0;
        sortBy(keys, [](int64_t a, int64_t b) { return a < b; });
        break;
    }
    }
    // An order of {2, 0, 1} puts old child 2 in row 0. The owning pointers move while the nodes
    // stay at their addresses, so indexes that carry a node's address still find it.
    std::vector<std::unique_ptr<TTreeNode>> sorted(count);
    for (size_t i = 0; i < count; ++i) {
        sorted[i] = std::move(children[order[i]]);
        sorted[i]->Index = static_cast<int32_t>(i);
    }
    children.swap(sorted);
}

void TFolderTreeModel::UpdatePersistentIndexes() {
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        // The old index has a stale row but still carries the node's address, and the node knows
        // its new row. Hence this must run after the sort and before layoutChanged.
        auto* node = static_cast<TTreeNode*>(index.internalPointer());
        to.append(createIndex(node->Index, index.column(), node));
    }
    changePersistentIndexList(from, to);
}

// Sorts one node's direct children, or with a null node those of each node that has a record.
void TFolderTreeModel::SortChildren(TTreeNode* node) {
    std::vector<TTreeNode*> parents;
    if (node) {
        if (node->Children.size() > 1)
            parents.push_back(node);
    } else {
        ForEachNode([&](TTreeNode* n) {
            if (n->Data && n->Children.size() > 1)
                parents.push_back(n);
        });
    }
    if (parents.empty())
        return;
    // Persistent, because a parent may itself move when its own parent is sorted;
    // UpdatePersistentIndexes then corrects these too before layoutChanged names them.
    QList<QPersistentModelIndex> parentIndexes;
    for (TTreeNode* parent : parents)
        parentIndexes.append(IndexOf(parent));
    emit layoutAboutToBeChanged(parentIndexes, QAbstractItemModel::VerticalSortHint);
    for (TTreeNode* parent : parents)
        SortChildrenOf(parent);
    UpdatePersistentIndexes();
    emit layoutChanged(parentIndexes, QAbstractItemModel::VerticalSortHint);
}

// ---- Walks, keys and texts --------------------------------------------------

void TFolderTreeModel::ForEachNode(const std::function<void(TTreeNode*)>& visit) const {
    if (!fRoot)
        return;
    std::vector<TTreeNode*> stack{fRoot.get()};
    while (!stack.empty()) {
        TTreeNode* node = stack.back();
        stack.pop_back();
        // The children are read after the visit, so the visitor may change those of its node, but
        // it must not free the node itself or others still on the stack.
        visit(node);
        // Pushed last to first, so the first child is popped first and nodes are visited from the
        // top down in row order.
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            stack.push_back(it->get());
    }
}

TTreeNode* TFolderTreeModel::FindNodeByPath(const std::string& path) const {
    if (!fRoot || !fRoot->Entry)
        return nullptr;
    const std::string wanted = NormalizePath(path);
    const TNameComparison comparison = NameComparisonOf(fRoot->Entry);
    std::vector<TTreeNode*> stack{fRoot.get()};
    while (!stack.empty()) {
        TTreeNode* node = stack.back();
        stack.pop_back();
        if (!node->Entry || !node->Entry->IsFolder())
            continue;
        const std::string ownPath = NormalizePath(node->Entry->GetFullPath());
        // A node without a record is not returned even if its path matches; the walk does not go
        // below it either and ends with null.
        if (node->Data && SameNames(ownPath, wanted, comparison))
            return node;
        // Descends only along the wanted path: for "/a/b/c" the children of "/a/b" are looked at,
        // those of "/a/x" are not.
        if (!IsPathBelow(wanted, ownPath, comparison) || TFakeFolder::From(node->Entry))
            continue;
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

// Builds a text that names a node by kind and path rather than by address, so it still fits after
// the nodes are rebuilt. No entry gives an empty key.
std::string TFolderTreeModel::NodeKey(TTreeNode* node) {
    TIndexedFile* entry = node ? node->Entry : nullptr;
    if (!entry)
        return {};
    std::string key;
    if (TFakeFolder* fake = TFakeFolder::From(entry)) {
        key = "G:" + fake->GetFolder()->GetFullPath();
    } else if (TFakeFolder* group = node->Parent ? TFakeFolder::From(node->Parent->Entry) : nullptr) {
        // A file in the loose-files node of "/a" is keyed by the real folder, as "F:/a/x", so the
        // grouping does not show in its key.
        key = "F:" + group->GetFolder()->GetFullPath() + "/" + std::string(entry->GetName());
    } else {
        key = (entry->IsFolder() ? "D:" : "F:") + entry->GetFullPath();
    }
    // Where names are compared without regard to case, folder "/Data" becomes "D:/DATA", and
    // spellings that differ in case share one key.
    return NameComparisonOf(entry) == TNameComparison::Exact ? key : UpperCase(key);
}

std::string TFolderTreeModel::CellText(TTreeNode* node, int32_t column) {
    TNodeData* data = DataOf(node);
    if (!data)
        return {};
    // Looked up for the type column alone, as the first lookup asks for shell information.
    const std::string description = column == ftcType ? DescriptionOf(node) : std::string();
    return FolderTreeCellText(column, data->FileOrFolder, data->Name, description, fComparison);
}

// ---- The item model -----------------------------------------------------------

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kFolderTreeColumnCount)
        return {};
    // An invalid parent stands for the invisible top level, which holds just the root in row 0.
    if (!parent.isValid())
        return row == 0 && fRoot ? createIndex(0, column, fRoot.get()) : QModelIndex();
    TTreeNode* node = NodeOf(parent);
    if (!node || static_cast<size_t>(row) >= node->Children.size())
        return {};
    return createIndex(row, column, node->Children[row].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
    TTreeNode* node = NodeOf(child);
    return node && node->Parent ? IndexOf(node->Parent) : QModelIndex();
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return fRoot ? 1 : 0;
    // By Qt's convention child rows hang on column 0; other columns report none.
    if (parent.column() != 0)
        return 0;
    TTreeNode* node = NodeOf(parent);
    return node ? static_cast<int>(node->Children.size()) : 0;
}

int TFolderTreeModel::columnCount(const QModelIndex&) const {
    return kFolderTreeColumnCount;
}

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return fRoot != nullptr;
    if (parent.column() != 0)
        return false;
    TTreeNode* node = NodeOf(parent);
    // Rows that exist settle it. Otherwise the flag answers once the node has a record, and the
    // prediction before that, so a folder can show its expand button before its rows are built.
    bool children = !node->Children.empty() ||
                    (node->Has(vsInitialized) ? node->Has(vsHasChildren) : PredictHasChildren(node));
    // Remembered so that SetNodeHasChildren can tell whether the view needs to hear of a change.
    node->Set(vsChildrenReported, children);
    return children;
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
    TTreeNode* node = NodeOf(index);
    if (!node)
        return {};
    auto* self = const_cast<TFolderTreeModel*>(this);
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(self->CellText(node, index.column()));
    case Qt::ToolTipRole: {
        if (index.column() != ftcName)
            return {};
        std::string tip = self->CellText(node, index.column());
        // Its sizes are incomplete: say why.
        if (const std::string* failure = FailureOf(node))
            tip += "\nThis folder could not be read: " + *failure;
        return QString::fromStdString(tip);
    }
    case Qt::DecorationRole: {
        if (index.column() != ftcName)
            return {};
        EnsureInitialized(node);
        // Called for its side effect: it fills OpenIndex and CloseIndex, which are read next.
        self->DescriptionOf(node);
        const TNodeData* data = node->Data.get();
        const int32_t image = node->Has(vsExpanded) ? data->OpenIndex : data->CloseIndex;
        if (FailureOf(node))
            return FailedFolderIcon(image);
        return fShellInfo.GetImage(image);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(AlignmentOf(index.column()));
    case Qt::ForegroundRole: {
        EnsureInitialized(node);
        const TIndexedFile* entry = node->Data->FileOrFolder;
        if (!entry)
            return {};
        TThemePalette palette = GetThemePalette();
        // Checked first, so an entry both compressed and hidden gets the compressed colour.
        if (entry->GetIsCompressed())
            return ToQColor(palette.CompressedTextColor);
        if (entry->GetAttributes() & FILE_ATTRIBUTE_HIDDEN)
            return ToQColor(palette.GrayTextColor);
        return ToQColor(palette.TextColor);
    }
    default:
        return {};
    }
}

// Gives the reason a folder could not be read, or null. The pointer leads into fFailures and holds
// until a later call rebuilds that table.
const std::string* TFolderTreeModel::FailureOf(const TTreeNode* node) const {
    const TIndexedFile* entry = node->Entry;
    if (!entry || !entry->IsFolder() || TFakeFolder::From(entry))
        return nullptr;
    const TIndexedRootFolder* root = entry->GetRootFolder();
    if (!root)
        return nullptr;
    const int32_t count = root->GetFailCount();
    // The table is rebuilt when another scan root is asked about or the number of failures has
    // changed, so painting many rows does not walk the failure list each time.
    if (root != fFailuresOf || count != fFailuresCount) {
        fFailures.clear();
        for (const TScanError& error : root->GetFailedFolders())
            fFailures.emplace(error.FileName, error.MessageText.empty() ? SysErrorMessage(error.ErrorCode)
                                                                        : error.MessageText);
        fFailuresOf = root;
        fFailuresCount = count;
    }
    if (fFailures.empty())
        return nullptr;
    auto found = fFailures.find(entry->GetFullPath());
    return found == fFailures.end() ? nullptr : &found->second;
}

QIcon TFolderTreeModel::FailedFolderIcon(int32_t imageIndex) const {
    auto cached = fFailedIcons.find(imageIndex);
    if (cached != fFailedIcons.end())
        return cached->second;
    constexpr int kSize = 16;
    constexpr int kMarkSize = 10;
    QPixmap pixmap = fShellInfo.GetImage(imageIndex).pixmap(kSize, kSize);
    // With no image to draw on, the mark goes on an empty transparent square, so the failure still
    // shows.
    if (pixmap.isNull()) {
        pixmap = QPixmap(kSize, kSize);
        pixmap.fill(Qt::transparent);
    }
    {
        // The braces end the painter before the pixmap is copied into the icon below.
        QPainter painter(&pixmap);
        const QPixmap mark =
            QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(kMarkSize, kMarkSize);
        // Bottom right corner: on a pixmap 16 wide and high the mark of 10 starts at (6, 6).
        painter.drawPixmap(pixmap.width() - kMarkSize, pixmap.height() - kMarkSize, mark);
    }
    return fFailedIcons.emplace(imageIndex, QIcon(pixmap)).first->second;
}

QVariant TFolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kFolderTreeColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(GetFolderTreeColumn(section).Caption);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(AlignmentOf(section));
    return {};
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
    TTreeNode* node = NodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Tells the view that a file can be passed over when it looks for children. A node without an
    // entry does not get the flag.
    if (node->Entry && !node->Entry->IsFolder())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

} // namespace bh
