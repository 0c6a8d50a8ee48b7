// The row's geometry, computed on demand from its width, its entry and the
// screen's scale.

#include "overview/widgets/overview_row.h"
#include "overview/widgets/overview_row_model.h"
#include "overview/widgets/overview_scale.h"

#include <QFontMetrics>
#include <algorithm>

namespace bh {

namespace {

using S = int32_t;

S Sc(S value) {
    return ScaleToScreen(value);
}

// (left, top, right, bottom) as a QRect; empty when right <= left or bottom <= top.
QRect Ltrb(S left, S top, S right, S bottom) {
    // The right and bottom edges are exclusive here, whereas QRect::right() and bottom() name the
    // last pixel inside. Code that needs an exclusive edge back therefore adds width() or height()
    // to left() or top().
    return QRect(left, top, right - left, bottom - top);
}

// Unscaled; users pass it through Sc.
constexpr S kMainLineHeight = 48;

} // namespace

int32_t TOverviewRow::TextWidth(const QString& text) const {
    return fontMetrics().horizontalAdvance(text);
}

// At scale 1 and a width of 300 this spans 200 to 292. CaptionRect ends at 192, which leaves a gap
// of 8.
QRect TOverviewRow::AmountRect() const {
    const S w = width();
    return Ltrb(w - Sc(8) - Sc(92), Sc(4), w - Sc(8), Sc(4) + Sc(20));
}

// The left edge moves right for the icon and for the expander: at scale 1 an expandable installed
// application starts at 8 + 40 + 16 = 64, a plain entry at 8.
QRect TOverviewRow::CaptionRect() const {
    S left = Sc(8);
    if (fEntry.Kind == oekInstalledApp)
        left += Sc(40);
    if (CanExpand())
        left += Sc(16);
    return Ltrb(left, Sc(4), width() - Sc(8) - Sc(100), Sc(4) + Sc(20));
}

// Centers a square of 32 in the main line's 48, so from 8 to 40 at scale 1. The entry's Kind is
// not looked at; a caller tests it first, as DetailRect does.
QRect TOverviewRow::IconRect() const {
    return Ltrb(Sc(8), (Sc(48) - Sc(32)) / 2, Sc(8) + Sc(32), (Sc(32) + Sc(48)) / 2);
}

// Lies in the 16 units that CaptionRect leaves free for an expandable row, so it has a meaning
// only while CanExpand() is true.
QRect TOverviewRow::ExpanderRect() const {
    const QRect caption = CaptionRect();
    return Ltrb(caption.left() - Sc(16), caption.top(), caption.left() - Sc(1),
                caption.top() + caption.height());
}

// Links are laid out from the right edge leftwards, as wide as their text plus 12 of padding. With
// a text width of 60 and right at 292, the link starts at 220. An action without a caption takes
// no room.
QRect TOverviewRow::LinkRect(TOverviewAction action, int32_t right) const {
    const std::string caption = GetOverviewActionCaption(action);
    if (caption.empty())
        return {};
    const S textWidth = TextWidth(QString::fromStdString(caption));
    return Ltrb(right - (textWidth + Sc(12)), Sc(21), right, Sc(42));
}

QRect TOverviewRow::ActionRect() const {
    return LinkRect(fEntry.Action, width() - Sc(8));
}

// Sits left of the action link, or takes its place at the right edge when there is none.
QRect TOverviewRow::SecondaryActionRect() const {
    const QRect action = ActionRect();
    return LinkRect(fEntry.SecondaryAction, action.isEmpty() ? width() - Sc(8) : action.left() - Sc(2));
}

// The last link in the chain from the right: it stands beside the secondary link, else beside the
// action link, else at the row's edge. With no links, a width of 300 and scale 1 it spans 272 to
// 292.
QRect TOverviewRow::HelpGlyphRect() const {
    if (fEntry.HelpText.empty())
        return {};
    const QRect secondary = SecondaryActionRect();
    const QRect action = ActionRect();
    const S right = !secondary.isEmpty() ? secondary.left() - Sc(2)
                    : !action.isEmpty()  ? action.left() - Sc(2)
                                         : width() - Sc(8);
    return Ltrb(right - Sc(20), Sc(21), right, Sc(42));
}

QRect TOverviewRow::DetailRect() const {
    S left = Sc(8);
    if (fEntry.Kind == oekInstalledApp)
        left = IconRect().left() + IconRect().width() + Sc(8);
    // The tests run from the rightmost part to the leftmost, and the last part present sets the
    // limit, so the order matters. With just the glyph starting at 272, the detail text ends at
    // 267.
    S right = width() - Sc(8);
    if (const QRect action = ActionRect(); !action.isEmpty())
        right = action.left() - Sc(6);
    if (const QRect secondary = SecondaryActionRect(); !secondary.isEmpty())
        right = secondary.left() - Sc(6);
    if (const QRect help = HelpGlyphRect(); !help.isEmpty())
        right = help.left() - Sc(5);
    return Ltrb(left, Sc(4) + Sc(20), right, Sc(4) + Sc(39));
}

// Measured from the current height, so the bar moves to the bottom of an expanded row. At scale 1
// and height 48 it spans 43 to 46, just below the links, which end at 42.
QRect TOverviewRow::BarRect() const {
    const S w = width();
    const S h = height();
    return Ltrb(Sc(8), h - Sc(5), w - Sc(8), h - Sc(2));
}

// One location with an uninstall link switches all lines of a narrow row to two-line form.
// LocationRect multiplies the index by a common line height, so mixed heights would not fit it.
bool TOverviewRow::UseCompactLocations() const {
    return width() < Sc(400) && std::any_of(fEntry.Locations.begin(), fEntry.Locations.end(),
                                            [](const TOverviewEntryLocation& location) {
                                                return location.Action == oaUninstallApp;
                                            });
}

int32_t TOverviewRow::LocationLineHeight() const {
    return UseCompactLocations() ? Sc(44) : Sc(25);
}

// The preview limit counts only when an action is set for the rest. With a preview of 5, 8
// locations give 5 lines and a "more" line, 5 give 5 lines without it, and 3 give 3.
int32_t TOverviewRow::VisibleLocationCount() const {
    const S count = static_cast<S>(fEntry.Locations.size());
    if (fEntry.LocationPreviewCount > 0 && fEntry.LocationPreviewAction != oaNone &&
        count >= fEntry.LocationPreviewCount)
        return fEntry.LocationPreviewCount;
    return count;
}

bool TOverviewRow::HasMoreLocationsLink() const {
    return fExpanded && fEntry.LocationPreviewCount > 0 && fEntry.LocationPreviewAction != oaNone &&
           fEntry.LocationPreviewCount < static_cast<S>(fEntry.Locations.size());
}

// A single location normally adds nothing to the main line, so it expands only when the section
// allows it.
bool TOverviewRow::CanExpand() const {
    return fEntry.Locations.size() > 1 || (fEntry.Locations.size() == 1 && fAllowSingleLocationExpansion);
}

// An expanded row with 8 locations and a preview of 5 needs 48 + 6 * 25 = 198 at scale 1, the
// sixth line being the "more" line. The line height depends on the width, so the result must be
// asked for again after a width change.
int32_t TOverviewRow::DesiredHeight() const {
    S height = Sc(kMainLineHeight);
    if (fExpanded) {
        const S line = LocationLineHeight();
        height += VisibleLocationCount() * line;
        if (HasMoreLocationsLink())
            height += line;
    }
    return height;
}

// Checks neither the index nor fExpanded. MoreLocationsRect relies on this when it asks for the
// line just after the last visible location.
QRect TOverviewRow::LocationRect(int32_t index) const {
    const S line = LocationLineHeight();
    return Ltrb(0, Sc(kMainLineHeight) + index * line, width(), Sc(kMainLineHeight) + (index + 1) * line);
}

QRect TOverviewRow::MoreLocationsRect() const {
    if (!HasMoreLocationsLink())
        return {};
    return LocationRect(VisibleLocationCount());
}

QRect TOverviewRow::LocationActionRect(int32_t index) const {
    if (index < 0 || index >= static_cast<S>(fEntry.Locations.size()) ||
        fEntry.Locations[static_cast<size_t>(index)].Action != oaUninstallApp)
        return {};
    const QRect line = LocationRect(index);
    const S right = width() - Sc(8);
    const S left = right - (TextWidth(QStringLiteral("Uninstall...")) + Sc(12));
    // In compact form the link fills the lower half, 22 to 43 of a line of 44 at scale 1;
    // otherwise 1 to 24 of a line of 25.
    const S top = UseCompactLocations() ? line.top() + Sc(22) : line.top() + Sc(1);
    return Ltrb(left, top, right, line.top() + line.height() - Sc(1));
}

TOverviewRow::TLocationBoxes TOverviewRow::LocationLayout(int32_t index) const {
    const QRect line = LocationRect(index);
    const S w = width();
    const bool compact = UseCompactLocations();
    // Indent and amount shrink with a narrow row. At width 90 without compact lines or a link,
    // scale 1 gives an indent of 22, an amount from 52 to 82 and a caption from 22 to 46.
    const S indent = std::min(Sc(32), compact ? w / 6 : w / 4);
    const S amountWidth = std::min(Sc(92), w / 3);
    const QRect action = LocationActionRect(index);
    const S right = action.isEmpty() ? w - Sc(8) : action.left() - Sc(6);
    const S top = line.top();
    const S bottom = line.top() + line.height();
    TLocationBoxes boxes;
    // The caption gets the upper half to itself, and the amount shares the lower half with the
    // link.
    if (compact) {
        boxes.Caption = Ltrb(indent, top, w - Sc(8), top + Sc(22));
        boxes.Amount = Ltrb(indent, top + Sc(22), right, bottom);
    } else {
        boxes.Amount = Ltrb(right - amountWidth, top, right, bottom);
        // The lower bound keeps the caption's right edge from falling left of its indent; the
        // caption is then empty.
        boxes.Caption = Ltrb(indent, top, std::max(boxes.Amount.left() - Sc(6), indent), bottom);
    }
    return boxes;
}

// Returns an index into fEntry.Locations, or -1. Locations hidden behind the "more" line are not
// tried, so a point on that line gives -1 too.
int32_t TOverviewRow::LocationIndexAt(const QPoint& point) const {
    if (!fExpanded)
        return -1;
    const S count = VisibleLocationCount();
    for (S i = 0; i < count; ++i)
        if (LocationRect(i).contains(point))
            return i;
    return -1;
}

// The link lies within its location's line, so a point on it also satisfies LocationIndexAt. A
// caller that tells them apart must ask for the link first.
int32_t TOverviewRow::LocationActionIndexAt(const QPoint& point) const {
    if (!fExpanded)
        return -1;
    const S count = VisibleLocationCount();
    for (S i = 0; i < count; ++i)
        if (LocationActionRect(i).contains(point))
            return i;
    return -1;
}

std::string TOverviewRow::NavigationPathAt(const QPoint& point) const {
    if (!fNavigationEnabled)
        return {};
    if (const S index = LocationIndexAt(point); index >= 0)
        return fEntry.Locations[static_cast<size_t>(index)].Path;
    // The main line of an expandable row does not navigate, and a point below it that hit no
    // location, such as the "more" line, has no path. Links and the glyph are not excluded here,
    // so a click on them has to be handled before this is asked.
    if (point.y() >= Sc(kMainLineHeight) || CanExpand() || fEntry.Path.empty() || IsMissingChangeRow(fEntry))
        return {};
    return fEntry.Path;
}

} // namespace bh
