#include "ui/widgets/list_view_theme.h"

#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QTableView>
#include <QTreeView>

namespace bh {

namespace {

const char* const kHeaderPainterName = "bhDarkHeaderPainter";

// Paints the header instead of the style while installed.
class TDarkHeaderPainter : public QObject {
public:
    TDarkHeaderPainter(QAbstractItemView* listView, QHeaderView* header)
        : QObject(header), fListView(listView), fHeader(header) {
        setObjectName(kHeaderPainterName);
        header->viewport()->installEventFilter(this);
    }
    void Remove() {
        fHeader->viewport()->removeEventFilter(this);
        deleteLater();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || !fListView || GetThemeMode() != TThemeMode::tmDark)
            return false;
        PaintDarkListViewHeader(fListView, fHeader);
        return true;
    }

private:
    QPointer<QAbstractItemView> fListView;
    QHeaderView* fHeader;
};

TDarkHeaderPainter* FindHeaderPainter(QHeaderView* header) {
    return dynamic_cast<TDarkHeaderPainter*>(
        header->findChild<QObject*>(kHeaderPainterName, Qt::FindDirectChildrenOnly));
}

Qt::Alignment HorizontalAlignment(const QHeaderView* header, int logical) {
    QVariant value = header->model()->headerData(logical, Qt::Horizontal, Qt::TextAlignmentRole);
    Qt::Alignment alignment = value.isValid() ? Qt::Alignment(value.toInt()) : header->defaultAlignment();
    alignment &= Qt::AlignHorizontal_Mask;
    return alignment ? alignment : Qt::AlignLeft;
}

// The apex points the way the style's own header arrow points in light mode.
void DrawSortTriangle(QPainter& painter, int cx, int cy, bool up) {
    QPolygon triangle;
    if (up)
        triangle << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 2);
    else
        triangle << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 2);
    painter.drawPolygon(triangle);
}

} // namespace

QHeaderView* ListViewHeader(QAbstractItemView* listView) {
    if (auto* tree = qobject_cast<QTreeView*>(listView))
        return tree->header();
    if (auto* table = qobject_cast<QTableView*>(listView))
        return table->horizontalHeader();
    return nullptr;
}

void ApplyListViewTheme(QAbstractItemView* listView) {
    if (!listView)
        return;
    TThemePalette p = GetThemePalette();
    SetWidgetColors(listView, p.WindowColor, p.TextColor);
    if (QHeaderView* header = ListViewHeader(listView)) {
        TDarkHeaderPainter* painter = FindHeaderPainter(header);
        if (GetThemeMode() == TThemeMode::tmDark && !painter)
            new TDarkHeaderPainter(listView, header);
        else if (GetThemeMode() == TThemeMode::tmLight && painter)
            painter->Remove();
        header->viewport()->update();
    }
    listView->viewport()->update();
}

void PaintDarkListViewHeader(QAbstractItemView* listView, QHeaderView* header) {
    if (!listView || !header || !header->model() || GetThemeMode() != TThemeMode::tmDark)
        return;
    TThemePalette p = GetThemePalette();
    QColor textColor = ToQColor(p.HeaderTextColor);
    QColor borderColor = ToQColor(p.BorderColor);
    QWidget* surface = header->viewport();
    QPainter painter(surface);
    QRect client = surface->rect();
    painter.fillRect(client, ToQColor(p.HeaderColor));
    painter.setFont(listView->font());
    // Edges as the desktop counts them: right and bottom are exclusive.
    const int top = client.top();
    const int bottom = client.top() + client.height();
    for (int visual = 0; visual < header->count(); ++visual) {
        int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        const int left = header->sectionViewportPosition(logical);
        const int right = left + header->sectionSize(logical);
        if (right <= client.left() || left >= client.right() + 1)
            continue;
        const bool sorted = header->isSortIndicatorShown() && header->sortIndicatorSection() == logical;
        QRect text(QPoint(left + 6, top), QPoint(right - (sorted ? 19 : 6) - 1, bottom - 1));
        QString caption = header->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        caption = painter.fontMetrics().elidedText(caption, Qt::ElideRight, std::max(0, text.width()));
        painter.setPen(textColor);
        painter.drawText(
            text, int(HorizontalAlignment(header, logical)) | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        painter.setPen(borderColor);
        painter.drawLine(right - 1, top, right - 1, bottom - 1);
        if (sorted) {
            painter.setPen(textColor);
            painter.setBrush(textColor);
            DrawSortTriangle(painter, right - 9, (top + bottom) / 2,
                             header->sortIndicatorOrder() == Qt::DescendingOrder);
            painter.setBrush(Qt::NoBrush);
        }
    }
    painter.setPen(borderColor);
    painter.drawLine(client.left(), bottom - 1, client.right(), bottom - 1);
}

} // namespace bh
