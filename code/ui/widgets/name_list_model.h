#pragma once
// The rows of a list window as a flat item model: the window keeps the rows
// and answers for each cell when the view asks, so a list of any length
// costs nothing until its rows are painted.

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <functional>

namespace bh {

class TNameListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using TCellTextFunc = std::function<QString(int row, int column)>;
    using TRowIconFunc = std::function<QIcon(int row)>;

    explicit TNameListModel(QObject* parent = nullptr);

    void SetCellText(TCellTextFunc cellText) { fCellText = std::move(cellText); }
    void SetRowIcon(TRowIconFunc rowIcon) { fRowIcon = std::move(rowIcon); }
    // A cell's tooltip; an empty text leaves the view's own.
    void SetCellToolTip(TCellTextFunc cellToolTip) { fCellToolTip = std::move(cellToolTip); }

    // The columns and the row count, in one reset of the model.
    void Reset(const QStringList& captions, int rowCount);
    void SetRowCount(int rowCount) { Reset(fCaptions, rowCount); }
    void SetCaption(int column, const QString& caption);
    const QStringList& GetCaptions() const { return fCaptions; }
    // Every cell repaints.
    void RefreshRows();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TCellTextFunc fCellText;
    TCellTextFunc fCellToolTip;
    TRowIconFunc fRowIcon;
    QStringList fCaptions;
    int fRowCount = 0;
};

} // namespace bh
