#pragma once
// The view of the file-groups window: a two-level tree, one row per group
// and its files below it.

#include "ui/widgets/result_item_view.h"

#include <QTreeView>

namespace bh {

class TResultTreeView : public TResultItemView<QTreeView> {
public:
    explicit TResultTreeView(QWidget* parent = nullptr);
    QHeaderView* ColumnHeader() const override { return header(); }
    void ApplyTheme() override;
};

} // namespace bh
