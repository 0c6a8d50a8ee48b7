#pragma once
// The view of the file-list window: a flat table of rows. A table lays out
// millions of rows with one number a row, where a tree builds an item for
// each, so that a window of every file of a drive opens at once.

#include "ui/widgets/result_item_view.h"

#include <QTableView>

namespace bh {

class TResultListView : public TResultItemView<QTableView> {
public:
    explicit TResultListView(QWidget* parent = nullptr);
    QHeaderView* ColumnHeader() const override { return horizontalHeader(); }
    // The column header, named as the tree's.
    QHeaderView* header() const { return horizontalHeader(); }
    void ApplyTheme() override;
};

} // namespace bh
