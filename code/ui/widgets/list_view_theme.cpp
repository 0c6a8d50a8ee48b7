/*
 * Colours item views and their headers for the current theme. ApplyListViewTheme sets the view's
 * colours, gives the header its arrow style once, and adds or removes an event filter that paints
 * the header in dark mode through PaintDarkListViewHeader. Colours are copied at the time of the
 * call, so it has to be called again after a theme change. Selection colours are set separately by
 * ApplyItemViewSelectionColors, and ListViewHeaderSectionWidth measures with the same margins the
 * dark painting uses.
 */
#include "ui/widgets/list_view_theme.h"

#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTreeView>

namespace bh {

namespace {

// TDarkHeaderPainter has no Q_OBJECT macro, so it is found among the header's children by this
// name and then confirmed with a dynamic_cast.
const char* const kHeaderPainterName = "bhDarkHeaderPainter";
// The dark header's caption margins and the room its sort triangle takes at the right.
constexpr int kCaptionMargin = 6;
constexpr int kSortTriangleRoom = 19;

// The header's sort arrow as the desktop's lists draw it: up for ascending,
// down for descending. Qt's headers draw it the other way round.
class TSortArrowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element != PE_IndicatorHeaderArrow || !header) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The option is const, so a copy is changed. A header without an indicator direction
        // passes through as it is.
        QStyleOptionHeader flipped = *header;
        if (header->sortIndicator == QStyleOptionHeader::SortUp)
            flipped.sortIndicator = QStyleOptionHeader::SortDown;
        else if (header->sortIndicator == QStyleOptionHeader::SortDown)
            flipped.sortIndicator = QStyleOptionHeader::SortUp;
        QProxyStyle::drawPrimitive(element, &flipped, painter, widget);
    }
};

// Does nothing when the style is already there, so themes can be applied repeatedly without
// stacking proxies.
void UseSortArrowStyle(QHeaderView* header) {
    if (dynamic_cast<TSortArrowStyle*>(header->style()))
        return;
    // A proxy style takes ownership of its base, so it gets a fresh instance of the application's
    // style rather than the shared one. setStyle takes no ownership, hence the header as parent.
    auto* style = new TSortArrowStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(header);
    header->setStyle(style);
}

// Paints the header instead of the style while installed.
class TDarkHeaderPainter : public QObject {
public:
    // The header is the parent, so the painter goes with it. The filter sits on the viewport
    // because that is the widget a header view paints on.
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
        // The mode is checked at each paint, so outside dark mode the style paints as usual even
        // while the filter is installed. Returning true keeps the style from painting over the
        // dark header.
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

// The model's alignment for the column wins over the header's default. The vertical part is masked
// off, since the caller adds its own, and left is used if nothing horizontal remains.
Qt::Alignment HorizontalAlignment(const QHeaderView* header, int logical) {
    QVariant value = header->model()->headerData(logical, Qt::Horizontal, Qt::TextAlignmentRole);
    Qt::Alignment alignment = value.isValid() ? Qt::Alignment(value.toInt()) : header->defaultAlignment();
    alignment &= Qt::AlignHorizontal_Mask;
    return alignment ? alignment : Qt::AlignLeft;
}

// The apex points up for ascending, as in light mode.
void DrawSortTriangle(QPainter& painter, int cx, int cy, bool up) {
    // Eight pixels across and four high around the centre. For up with centre (100, 10) the base
    // runs from (96, 12) to (104, 12) and the apex is at (100, 8).
    QPolygon triangle;
    if (up)
        triangle << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 2);
    else
        triangle << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 2);
    painter.drawPolygon(triangle);
}

} // namespace

// Gives null for views that are neither tree nor table; ApplyListViewTheme then themes only the
// view itself.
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
        UseSortArrowStyle(header);
        TDarkHeaderPainter* painter = FindHeaderPainter(header);
        // Adds a painter only if none is found, so repeated calls in dark mode do not pile up
        // filters. The header owns the new object.
        if (GetThemeMode() == TThemeMode::tmDark && !painter)
            new TDarkHeaderPainter(listView, header);
        else if (GetThemeMode() == TThemeMode::tmLight && painter)
            painter->Remove();
        header->viewport()->update();
    }
    listView->viewport()->update();
}

void ApplyItemViewSelectionColors(QAbstractItemView* view) {
    if (!view)
        return;
    const TThemePalette palette = GetThemePalette();
    // Starts from the view's own palette, so the roles not set below keep their colours.
    QPalette colors = view->palette();
    if (GetThemeMode() == TThemeMode::tmDark) {
        colors.setColor(QPalette::Active, QPalette::Highlight, ToQColor(palette.SelectionColor));
        colors.setColor(QPalette::Inactive, QPalette::Highlight, ToQColor(palette.InactiveSelectionColor));
    } else {
        // The Explorer's light selection, on which the rows' text colours stay readable.
        colors.setColor(QPalette::Active, QPalette::Highlight, QColor(204, 232, 255));
        colors.setColor(QPalette::Inactive, QPalette::Highlight, QColor(217, 217, 217));
    }
    // Selected text keeps the normal text colour in both states, so only the background marks a
    // selection.
    colors.setColor(QPalette::Active, QPalette::HighlightedText, ToQColor(palette.TextColor));
    colors.setColor(QPalette::Inactive, QPalette::HighlightedText, ToQColor(palette.TextColor));
    view->setPalette(colors);
}

void PaintDarkListViewHeader(QAbstractItemView* listView, QHeaderView* header) {
    // The captions come from the model, so a header without one is left unpainted.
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
    // QRect::bottom() would be one less, as it names the last row inside the rectangle.
    const int bottom = client.top() + client.height();
    // Sections may have been moved, so the walk goes by visual position and maps each to the
    // logical index that the model and the sizes use.
    for (int visual = 0; visual < header->count(); ++visual) {
        int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        const int left = header->sectionViewportPosition(logical);
        const int right = left + header->sectionSize(logical);
        // Skips sections scrolled out of sight. client.right() is the last column inside, hence
        // the + 1.
        if (right <= client.left() || left >= client.right() + 1)
            continue;
        const bool sorted = header->isSortIndicatorShown() && header->sortIndicatorSection() == logical;
        // For a section from 100 to 200 the text runs from 106 to 193, or to 180 when sorted. The
        // triangle is then centred at 191 and covers 187 to 195, clear of the text.
        QRect text(QPoint(left + kCaptionMargin, top),
                   QPoint(right - (sorted ? kSortTriangleRoom : kCaptionMargin) - 1, bottom - 1));
        QString caption = header->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        // A narrow section can make the width negative: 20 pixels with a triangle give -5, which
        // is raised to 0.
        caption = painter.fontMetrics().elidedText(caption, Qt::ElideRight, std::max(0, text.width()));
        painter.setPen(textColor);
        painter.drawText(
            text, int(HorizontalAlignment(header, logical)) | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        painter.setPen(borderColor);
        // The separator takes the last pixel column of the section, as right itself belongs to the
        // next one.
        painter.drawLine(right - 1, top, right - 1, bottom - 1);
        if (sorted) {
            painter.setPen(textColor);
            painter.setBrush(textColor);
            DrawSortTriangle(painter, right - 9, (top + bottom) / 2,
                             header->sortIndicatorOrder() == Qt::AscendingOrder);
            // The brush was set only to fill the triangle and is cleared again before the next
            // section.
            painter.setBrush(Qt::NoBrush);
        }
    }
    // Drawn last and across the full width, so the bottom line also runs under the empty area
    // beside the last section.
    painter.setPen(borderColor);
    painter.drawLine(client.left(), bottom - 1, client.right(), bottom - 1);
}

// Width at which the caption fits in either theme, whichever is active. Room for the triangle is
// counted for unsorted columns too, so sorting later does not cut the caption: a 40 pixel caption
// needs 6 + 40 + 19 + 1 = 66. The header must have a model.
int ListViewHeaderSectionWidth(QHeaderView* header, int logical) {
    const QString caption = header->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
    const int dark =
        kCaptionMargin + header->fontMetrics().horizontalAdvance(caption) + kSortTriangleRoom + 1;
    return std::max(header->sectionSizeHint(logical), dark);
}

} // namespace bh
