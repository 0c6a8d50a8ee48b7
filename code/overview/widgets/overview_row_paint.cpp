// The row's painting.

#include "foundation/size_format.h"
#include "overview/widgets/overview_glyphs.h"
#include "overview/widgets/overview_paint.h"
#include "overview/widgets/overview_row.h"
#include "overview/widgets/overview_row_model.h"
#include "overview/widgets/overview_scale.h"
#include "platform/text.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace bh {

namespace {

QString Display(const std::string& text) {
    return QString::fromStdString(ToDisplayName(text));
}

// One line of text in box, shortened at the end to fit.
void DrawLine(QPainter& painter, const QRect& box, const QString& text, Qt::Alignment alignment,
              const QColor& color) {
    // An empty box would leave no width to shorten the text to. The width is measured with the
    // painter's current font, so a caller has to set the font before calling this.
    if (box.width() <= 0 || text.isEmpty())
        return;
    painter.setPen(color);
    painter.drawText(box, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine),
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width()));
}

// Picks the most specific source the entry offers: package names first, then the icon file with
// its index, then the entry's own path with index 0. With none of them the source is
// default-constructed, and PaintIcon checks for an empty source before it looks anything up.
TInstalledAppIconSource IconSourceOf(const TOverviewEntry& entry) {
    if (!entry.IconPackageFullName.empty() || !entry.IconPackageFamilyName.empty())
        return CreatePackageIconSource(entry.IconPackageFullName, entry.IconPackageFamilyName, entry.Caption);
    if (!entry.IconPath.empty())
        return CreateFileIconSource(entry.IconPath, entry.IconIndex, entry.Caption);
    if (!entry.Path.empty())
        return CreateFileIconSource(entry.Path, 0, entry.Caption);
    return {};
}

} // namespace

// The pointer can be over the row without being over its main line. A hot location line or the
// link to more locations lies below that line, so either one keeps the main line from being
// highlighted.
bool TOverviewRow::IsMainLineHot() const {
    return fHot && fHotLocationIndex < 0 && fHotPart != orhpLocationMore;
}

// Paints from back to front: the window colour over the whole widget, the highlight of the main
// line, then icon, texts, links, location lines and the bar. Fills come before the texts they lie
// under, since a later fill would cover them. The helpers share one painter, so each sets the font
// and pen it needs instead of relying on what the one before left.
void TOverviewRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TThemePalette palette = GetThemePalette();
    painter.fillRect(rect(), ToQColor(palette.WindowColor));
    // The highlight covers only the top 48 units. Location lines of an expanded row lie below it
    // and paint their own highlights.
    const QRect mainLine(0, 0, width(), ScaleToScreen(48));
    painter.fillRect(mainLine,
                     ToQColor(IsMainLineHot() || fActionActive ? palette.HotColor : palette.WindowColor));
    if (fEntry.Kind == oekInstalledApp)
        PaintIcon(painter);
    PaintMainLine(painter);
    // The links appear while the pointer is on the row, and stay while fActionActive is set even
    // if the pointer has left.
    if (fHot || fActionActive)
        PaintLinks(painter);
    if (fExpanded)
        PaintLocations(painter);
    PaintBar(painter);
}

void TOverviewRow::PaintIcon(QPainter& painter) {
    const TInstalledAppIconSource source = IconSourceOf(fEntry);
    if (IsIconSourceEmpty(source) || !fIconLookup)
        return;
    // The lookup may give no image, or a null one; the icon's place then stays blank. The image is
    // asked for at the scaled size of 32, and the smooth transform matters when its size differs
    // from that of IconRect.
    if (const QImage* icon = fIconLookup(source, ScaleToScreen(32)); icon && !icon->isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(IconRect(), *icon);
    }
}

void TOverviewRow::PaintMainLine(QPainter& painter) {
    const TThemePalette palette = GetThemePalette();
    const QFont regular = font();
    // The arrow points down when expanded and right when not, and it takes the link colour
    // together with the highlight of the main line.
    if (CanExpand()) {
        painter.setFont(regular);
        painter.setPen(ToQColor(IsMainLineHot() ? palette.LinkColor : palette.GrayTextColor));
        painter.drawText(ExpanderRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fExpanded ? QStringLiteral("\u25BC") : QStringLiteral("\u25BA"));
    }

    QFont bold = regular;
    bold.setBold(true);
    // The underline marks a caption as a link to its path. It needs navigation enabled, the
    // pointer on the row but on none of its parts, a path, and a folder that still exists. A row
    // that can expand gets no underline.
    bold.setUnderline(fNavigationEnabled && fHot && fHotPart == orhpNone && !CanExpand() &&
                      !fEntry.Path.empty() && !IsMissingChangeRow(fEntry));
    painter.setFont(bold);
    DrawLine(painter, CaptionRect(), Display(fEntry.Caption), Qt::AlignLeft, ToQColor(palette.TextColor));

    painter.setFont(regular);
    // In a change row the sign of the amount picks the colour: above 0 is growth, while 0 and
    // below is shrinkage. The aggregate of missing folders is tested first and stays grey whatever
    // its amount. Other kinds of row use the plain text colour.
    TThemeColor amountColor = palette.TextColor;
    if (fEntry.Kind == oekChange)
        amountColor = fEntry.ChangeKind == ockMissingAggregate ? palette.GrayTextColor
                      : fEntry.Amount > 0                      ? palette.GrowthTextColor
                                                               : palette.ShrinkTextColor;
    DrawLine(painter, AmountRect(),
             QString::fromStdString(FormatByteSize(fEntry.Amount, fEntry.Kind == oekChange)), Qt::AlignRight,
             ToQColor(amountColor));
    DrawLine(painter, DetailRect(), Display(BuildOverviewDetailLine(fEntry)), Qt::AlignLeft,
             ToQColor(palette.GrayTextColor));

    const QRect help = HelpGlyphRect();
    // A pinned help keeps its glyph visible and its background pressed after the pointer has left
    // the row.
    if (!help.isEmpty() && (fHot || fActionActive || fHelpPinned)) {
        if (fHelpPinned || fHotPart == orhpHelp)
            painter.fillRect(help, ToQColor(palette.PressedColor));
        const int size = ScaleToScreen(16);
        // The glyph is rendered for the widget's device pixel ratio, but placed by its logical
        // size. In a box 24 wide, a glyph of 16 starts (24 - 16) / 2 = 4 from the left.
        const QPixmap glyph =
            RenderOverviewGlyph(TOverviewGlyph::Help, ToQColor(palette.LinkColor), size, devicePixelRatioF());
        if (!glyph.isNull())
            painter.drawPixmap(help.left() + (help.width() - size) / 2,
                               help.top() + (help.height() - size) / 2, glyph);
    }
}

void TOverviewRow::PaintLinks(QPainter& painter) {
    const TThemePalette palette = GetThemePalette();
    painter.setFont(font());
    // Both links are drawn the same way. An empty box means that the link is not there, and the
    // pressed background goes only to the part under the pointer.
    auto link = [&](const QRect& box, TOverviewAction action, TOverviewRowHotPart part) {
        if (box.isEmpty())
            return;
        if (fHotPart == part)
            painter.fillRect(box, ToQColor(palette.PressedColor));
        painter.setPen(ToQColor(palette.LinkColor));
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                         QString::fromStdString(GetOverviewActionCaption(action)));
    };
    link(ActionRect(), fEntry.Action, orhpAction);
    link(SecondaryActionRect(), fEntry.SecondaryAction, orhpSecondaryAction);
}

// Draws the lines that VisibleLocationCount allows, and below them the link that counts the rest.
// The boxes come from the row's layout functions, so this method decides only colours, underlines
// and what to leave out.
void TOverviewRow::PaintLocations(QPainter& painter) {
    const TThemePalette palette = GetThemePalette();
    const int32_t count = VisibleLocationCount();
    for (int32_t i = 0; i < count; ++i) {
        const TOverviewEntryLocation& location = fEntry.Locations[static_cast<size_t>(i)];
        // A line that has neither an action nor a path leads nowhere. It is drawn grey and gets no
        // highlight under the pointer.
        const bool reachable = location.Action != oaNone || !location.Path.empty();
        // The index alone is not enough: the pointer may be on this line's action link, which is
        // highlighted separately below.
        const bool hotLine = fHotLocationIndex == i && fHotPart == orhpLocation;
        if (hotLine && reachable)
            painter.fillRect(LocationRect(i), ToQColor(palette.HotColor));
        const TLocationBoxes boxes = LocationLayout(i);
        QFont captionFont = font();
        captionFont.setUnderline(hotLine);
        painter.setFont(captionFont);
        DrawLine(painter, boxes.Caption, Display(location.Caption), Qt::AlignLeft,
                 ToQColor(reachable ? palette.LinkColor : palette.GrayTextColor));
        // Drops the underline of the caption, so that the amount and the action text are drawn
        // plain.
        painter.setFont(font());
        // A location of an installed app with an amount of 0 or less shows no size at all, where
        // other kinds of row would show a zero.
        if (!(fEntry.Kind == oekInstalledApp && location.Amount <= 0))
            DrawLine(painter, boxes.Amount, QString::fromStdString(FormatByteSize(location.Amount)),
                     Qt::AlignRight, ToQColor(palette.TextColor));
        if (const QRect action = LocationActionRect(i); !action.isEmpty()) {
            if (fHotPart == orhpLocationAction && fHotLocationIndex == i)
                painter.fillRect(action, ToQColor(palette.PressedColor));
            painter.setPen(ToQColor(palette.LinkColor));
            painter.drawText(action, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Uninstall..."));
        }
    }
    if (HasMoreLocationsLink()) {
        const QRect more = MoreLocationsRect();
        const bool hot = fHotPart == orhpLocationMore;
        if (hot)
            painter.fillRect(more, ToQColor(palette.HotColor));
        QFont moreFont = font();
        moreFont.setUnderline(hot);
        painter.setFont(moreFont);
        painter.setPen(ToQColor(palette.LinkColor));
        // The number is what the loop above left out: with 12 locations and 5 of them drawn, the
        // link reads "7 more...".
        painter.drawText(
            more, Qt::AlignCenter | Qt::TextSingleLine,
            QStringLiteral("%1 more...").arg(static_cast<qsizetype>(fEntry.Locations.size()) - count));
        painter.setFont(font());
    }
}

// The length of the bar comes from BarValue relative to the largest value in the section, while
// the colour of a change row comes from its kind and the sign of Amount. The background is drawn
// even when there is nothing to fill.
void TOverviewRow::PaintBar(QPainter& painter) {
    const TThemePalette palette = GetThemePalette();
    const QRect bar = BarRect();
    if (bar.isEmpty())
        return;
    painter.fillRect(bar, ToQColor(palette.BarBackgroundColor));
    // A maximum of 0 or less also stops here, which keeps the division below from dividing by
    // zero.
    if (fEntry.BarValue <= 0 || fMaxBarValue <= 0)
        return;
    const double ratio =
        std::clamp(static_cast<double>(fEntry.BarValue) / static_cast<double>(fMaxBarValue), 0.0, 1.0);
    // A positive value stays visible with at least 2 pixels. In a bar 200 wide, a value of 1
    // against a maximum of 1000 gives 0.2, rounds to 0 and is raised to 2. The lower bound is
    // itself limited to the bar's width because std::clamp requires that it does not exceed the
    // upper one.
    const int length =
        std::clamp(static_cast<int>(std::lround(bar.width() * ratio)), std::min(2, bar.width()), bar.width());
    const QRect filled(bar.left(), bar.top(), length, bar.height());
    if (fEntry.Kind == oekChange) {
        TThemeColor start = palette.GrowthBarStartColor;
        TThemeColor end = palette.GrowthBarEndColor;
        if (fEntry.ChangeKind == ockMissingAggregate) {
            start = palette.MissingBarStartColor;
            end = palette.MissingBarEndColor;
        } else if (fEntry.Amount < 0) {
            start = palette.ShrinkBarStartColor;
            end = palette.ShrinkBarEndColor;
        }
        // The second colour is mixed from start and end by the same ratio that sets the length, so
        // it depends on the row's share of the maximum.
        FillHorizontalGradient(painter, filled, ToQColor(start),
                               BlendColor(ToQColor(start), ToQColor(end), ratio));
    } else {
        painter.fillRect(filled,
                         ToQColor(fEntry.Kind == oekSystem ? palette.SystemBarColor : palette.BarColor));
    }
}

} // namespace bh
