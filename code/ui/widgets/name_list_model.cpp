/*
 * Serves the cells of a flat table by calling functions its owner sets, and holds no more than the
 * captions and a row count itself. Reset replaces both within one model reset, which also drops
 * the view's selection, while SetCaption and RefreshRows announce a change and leave the selection
 * alone. A role without a function set for it gets an empty QVariant.
 */
#include "ui/widgets/name_list_model.h"

namespace bh {

TNameListModel::TNameListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TNameListModel::Reset(const QStringList& captions, int rowCount) {
    beginResetModel();
    fCaptions = captions;
    fRowCount = rowCount;
    endResetModel();
}

void TNameListModel::SetCaption(int column, const QString& caption) {
    // An unchanged caption emits nothing, so a caller may rewrite the whole header and repaint
    // only what differs.
    if (column < 0 || column >= fCaptions.size() || fCaptions[column] == caption)
        return;
    fCaptions[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TNameListModel::RefreshRows() {
    // An empty table has no last cell to name. With 5 rows and 4 columns the range runs from (0,
    // 0) to (4, 3).
    if (fRowCount > 0 && !fCaptions.isEmpty())
        emit dataChanged(index(0, 0), index(fRowCount - 1, static_cast<int>(fCaptions.size()) - 1));
}

int TNameListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : fRowCount;
}

int TNameListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fCaptions.size());
}

QVariant TNameListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= fRowCount)
        return {};
    if (role == Qt::DisplayRole && fCellText)
        return fCellText(index.row(), index.column());
    if (role == Qt::ToolTipRole && fCellToolTip) {
        const QString tip = fCellToolTip(index.row(), index.column());
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (role == Qt::DecorationRole && index.column() == 0 && fRowIcon) {
        QIcon icon = fRowIcon(index.row());
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    return {};
}

QVariant TNameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < fCaptions.size())
        return fCaptions[section];
    return {};
}

Qt::ItemFlags TNameListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

} // namespace bh
