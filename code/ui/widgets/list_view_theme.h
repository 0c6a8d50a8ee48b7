#pragma once
// Colours of list views (any item view with rows), and the dark painting of
// their column header.

class QAbstractItemView;
class QHeaderView;

namespace bh {

// Background WindowColor, text TextColor; in dark mode the column header is
// painted by PaintDarkListViewHeader, in light mode by the style again. The
// sort arrow points up for ascending and down for descending in both.
void ApplyListViewTheme(QAbstractItemView* listView);

// The selection colours of a tree or list whose rows keep their own text
// colours: in dark mode SelectionColor (InactiveSelectionColor without the
// focus), in light mode the desktop's pale blue and grey; the text on them
// stays TextColor.
void ApplyItemViewSelectionColors(QAbstractItemView* view);

// The width a header section needs to show its whole caption and the sort
// arrow, in light and in dark mode.
int ListViewHeaderSectionWidth(QHeaderView* header, int logical);

// The column header of a list view: QTreeView's header or QTableView's
// horizontal header; null for views without one.
QHeaderView* ListViewHeader(QAbstractItemView* listView);

// Paints the whole header: HeaderColor background, captions in
// HeaderTextColor, BorderColor dividers and the sort triangle. Only in dark
// mode and while a paint event of the header's viewport is delivered.
void PaintDarkListViewHeader(QAbstractItemView* listView, QHeaderView* header);

} // namespace bh
