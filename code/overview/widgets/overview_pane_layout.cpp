// Where the overview pane's controls go: the header from its width, the
// sections one below the other in the scroll box (skipped when nothing that
// decides their places changed), and scrolling by the wheel with the row
// under the mouse kept in its place.

#include "foundation/diagnostic_log.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_scale.h"
#include "overview/widgets/overview_scroll_box.h"
#include "overview/widgets/overview_section.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/elided_label.h"

#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

namespace bh {

namespace {

int32_t S(int32_t value) {
    return ScaleToScreen(value);
}

// Wheel deltas are counted in units of this size. Each full unit scrolls by kWheelStep, which is
// scaled to the screen first.
constexpr int32_t kWheelDelta = 120;
constexpr int32_t kWheelStep = 48;
// A re-layout asked for while the sections were placed runs after it, this often at most.
constexpr int32_t kFollowUpLayouts = 4;

// Global coordinates let rows, the viewport and the mouse be compared although they have different
// parents. The size is the whole widget, even where a parent clips it.
QRect ScreenRect(const QWidget* widget) {
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

} // namespace

// Works from top to bottom: each block starts below the one before, so a label that is hidden or
// wraps moves all that follows. The scroll box gets what is left. The sections are not placed
// here; LayoutSections takes its width from the scroll box afterwards.
void TScanOverviewPane::LayoutHeader() {
    if (!fScrollBox)
        return;
    const int32_t w = width();
    const int32_t m = S(14);
    const int32_t cw = std::max(w - 2 * m, S(100));
    const int32_t b = S(24);
    const int32_t g = S(4);
    // isHidden tells only whether the label itself was hidden. isVisible would also be false while
    // the pane is not yet shown, and the header would then be laid out without it.
    int32_t d = fRefreshStatusLabel->isHidden() ? 0 : S(130);

    // The buttons from the right; without room for all five the export button goes.
    int32_t left = w - m - b;
    fCloseButton->setGeometry(left, S(9), b, b);
    left -= g + b;
    fSearchButton->setGeometry(left, S(9), b, b);
    left -= g + b;
    fRefreshButton->setGeometry(left, S(9), b, b);
    // Room for a title of 60, five buttons, their four gaps and a gap of 6. Unscaled that is 60 +
    // 120 + 16 + 6 = 202, so the export button shows from a pane width of 230.
    const bool exportFits = cw >= S(60) + 5 * b + 4 * g + S(6);
    fExportButton->setVisible(exportFits);
    if (exportFits) {
        left -= g + b;
        fExportButton->setGeometry(left, S(9), b, b);
    }
    left -= g + b;
    fSaveButton->setGeometry(left, S(9), b, b);
    const int32_t buttonsWidth = exportFits ? 5 * b + 4 * g : 4 * b + 3 * g;
    if (d > 0) {
        // The status gives way before the title does. Unscaled at width 300, left is 150 here, so
        // the status shrinks from 130 to 150 - 6 - 60 - 14 - 6 = 64, and the title below gets 272
        // - 136 - 6 - 64 - 6 = 60.
        d = std::min(d, std::max(0, left - S(6) - S(60) - m - S(6)));
        fRefreshStatusLabel->setGeometry(left - S(6) - d, S(12), d, S(18));
    }
    fTitleLabel->setGeometry(m, S(12), std::max(cw - buttonsWidth - S(6) - d - (d > 0 ? S(6) : 0), S(20)),
                             fTitleLabel->height());

    int32_t y = fTitleLabel->geometry().bottom() + 1 + S(8);
    if (!fSearchEdit->isHidden()) {
        fSearchEdit->setGeometry(m, y, cw, S(24));
        y += S(24) + S(8);
    }
    fUsageLabel->setGeometry(m, y, cw, MeasureLabelHeight(fUsageLabel, cw));
    int32_t bottom = y + fUsageLabel->height();

    // The text decides whether the line shows, so an empty change line takes neither height nor
    // gap.
    fChangeLabel->setVisible(!fChangeLabel->text().isEmpty());
    if (!fChangeLabel->isHidden()) {
        fChangeLabel->setGeometry(m, bottom + S(5), cw, MeasureLabelHeight(fChangeLabel, cw));
        bottom = fChangeLabel->y() + fChangeLabel->height();
    }

    fSavingsLabel->setVisible(!fSavingsLabel->text().isEmpty());
    // The link shares the line of the savings text and so never shows without it.
    const bool link = fRateBrenhavelLinkAvailable && !fSavingsLabel->isHidden();
    fRateBrenhavelLink->setVisible(link);
    if (!fSavingsLabel->isHidden()) {
        int32_t savingsWidth = cw;
        int32_t next = 0;
        if (link) {
            fRateBrenhavelLink->adjustSize();
            const int32_t linkLeft = w - m - fRateBrenhavelLink->width();
            fRateBrenhavelLink->move(linkLeft, bottom + S(5));
            // The text wraps short of the link, which is why the link is sized and placed first.
            savingsWidth = std::max(linkLeft - S(12) - m, 0);
            next = fRateBrenhavelLink->y() + fRateBrenhavelLink->height();
        }
        fSavingsLabel->setGeometry(m, bottom + S(5), savingsWidth,
                                   MeasureLabelHeight(fSavingsLabel, savingsWidth));
        // The line is as tall as the taller of the two, or the next block would overlap the link
        // beside a short text.
        bottom = std::max(fSavingsLabel->y() + fSavingsLabel->height(), next);
    }

    y = bottom;
    if (!fCompareCombo->isHidden()) {
        y += S(9);
        const int32_t labelWidth = std::max(fCompareLabel->sizeHint().width(), S(72));
        const int32_t labelHeight = fCompareLabel->sizeHint().height();
        const int32_t hc = std::max(fCompareCombo->sizeHint().height(), S(24));
        // One line needs the caption, a list of at least 100 and the square button. Unscaled, with
        // a caption of 72 and a button of 24, that is 72 + 4 + 100 + 4 + 24 = 204; a content width
        // of 203 already stacks them.
        if (cw < labelWidth + S(4) + S(100) + g + hc) {
            // Narrow: the caption on a line of its own above the list and the button.
            fCompareLabel->setGeometry(m, y, labelWidth, labelHeight);
            const int32_t row = y + S(4) + labelHeight;
            fManageScansButton->setGeometry(w - m - hc, row, hc, hc);
            fCompareCombo->setGeometry(m, row, std::max(fManageScansButton->x() - g - m, 0), hc);
        } else {
            fCompareLabel->setGeometry(m, y + std::max((hc - labelHeight) / 2, 0), labelWidth, labelHeight);
            fManageScansButton->setGeometry(w - m - hc, y, hc, hc);
            fCompareCombo->setGeometry(m + labelWidth + S(4), y,
                                       std::max(fManageScansButton->x() - g - labelWidth - m - S(4), 0), hc);
        }
        y = fCompareCombo->y() + fCompareCombo->height() + S(9);
    } else {
        y += S(9);
    }
    fScrollBox->setGeometry(0, y, w, std::max(height() - y, 0));
}

// Gives the wrapped height at this width, but no less than one line of the label's font. An empty
// text or a width of zero gives 0, so such a label takes no room.
int32_t TScanOverviewPane::MeasureLabelHeight(const QLabel* label, int32_t width) const {
    if (label->text().isEmpty() || width <= 0)
        return 0;
    const QFontMetrics metrics(label->font());
    return std::max(label->heightForWidth(width), metrics.boundingRect(QStringLiteral("Ag")).height()) + S(2);
}

// The lower limit can make the sections wider than a very narrow scroll box.
int32_t TScanOverviewPane::SectionLayoutWidth() const {
    return std::max(fScrollBox->GetClientWidth() - 1, S(100));
}

// Can be called after any change, since an unchanged key ends it early. A call made while sections
// are being placed returns at once and only leaves a request for another round, so that caller
// must not count on the new places yet.
void TScanOverviewPane::LayoutSections() {
    if (!fScrollBox || !fContent)
        return;
    if (fLayingOutSections) {
        fSectionLayoutAgain = true;
        return;
    }
    for (int32_t round = 0; round < kFollowUpLayouts; ++round) {
        // Goes before the key is built, because the label's visibility and text are part of it.
        UpdateEmptyLabel();
        int32_t layoutWidth = SectionLayoutWidth();
        const std::string key = BuildOverviewLayoutKey(layoutWidth, fSections, !fEmptyLabel->isHidden(),
                                                       fEmptyLabel->text().toStdString());
        if (key == fLayoutKey)
            return;
        fLayingOutSections = true;
        fSectionLayoutAgain = false;
        ++fSectionLayoutCount;
        const int32_t position = fScrollBox->GetPosition();
        // Keeps the jump to the top and the passes in between from being painted.
        fScrollBox->setUpdatesEnabled(false);
        try {
            fScrollBox->SetPosition(0);
            // Showing or hiding the bar changes the client width: at most three passes settle it.
            int32_t previous = -1;
            for (int32_t pass = 0; pass < 3; ++pass) {
                layoutWidth = SectionLayoutWidth();
                // If a bar takes 17 of a client width of 400, the first pass places at 399, the
                // second at 382, and the third finds 382 again and stops.
                if (layoutWidth == previous)
                    break;
                previous = layoutWidth;
                PlaceSections(layoutWidth);
            }
        } catch (...) {
            // The error ends here so that the lines below still run: without them updates would
            // stay off and fLayingOutSections would block every later layout.
            LogDiagnostic("ScanOverview", "Could not place the overview sections: " +
                                              DescribeException(std::current_exception()));
        }
        ScrollTo(position);
        fScrollBox->setUpdatesEnabled(true);
        fScrollBox->viewport()->update();
        // Built anew because the passes may have settled on another width and changed the
        // sections. The key from before them would not match on the next call.
        fLayoutKey = BuildOverviewLayoutKey(layoutWidth, fSections, !fEmptyLabel->isHidden(),
                                            fEmptyLabel->text().toStdString());
        fLayingOutSections = false;
        if (!fSectionLayoutAgain)
            return;
    }
}

void TScanOverviewPane::PlaceSections(int32_t sectionWidth) {
    ++fPlacePassCount;
    int32_t y = 0;
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections)) {
        if (!section->IsSectionVisible())
            continue;
        section->setGeometry(0, y, sectionWidth, section->height());
        // The height is read after setGeometry, so a section that grows or shrinks with its new
        // width counts with its new height. Unscaled heights of 100 and 50 give tops of 0 and 108
        // and a content height of 166.
        y += section->height() + S(8);
    }
    const int32_t emptyWidth = std::max(sectionWidth - S(31), S(100));
    if (!fEmptyLabel->isHidden()) {
        fEmptyLabel->setGeometry(S(16), y + S(10), emptyWidth, MeasureLabelHeight(fEmptyLabel, emptyWidth));
        y = fEmptyLabel->y() + fEmptyLabel->height() + S(8);
    }
    fScrollBox->SetContentSize(sectionWidth, y);
}

int32_t TScanOverviewPane::GetScrollPosition() {
    return fScrollBox->GetPosition();
}

void TScanOverviewPane::ScrollTo(int32_t position) {
    fScrollBox->SetPosition(position);
}

// True means the wheel was turned over the list, even if the list is at its end and does not move.
bool TScanOverviewPane::HandleMouseWheel(int32_t wheelDelta, const QPoint& screenPosition) {
    if (!isVisible() || !ScreenRect(fScrollBox->viewport()).contains(screenPosition))
        return false;
    ScrollByWheel(wheelDelta);
    return true;
}

// Small deltas add up: three of 50 give no step, no step, then one step with 30 left over.
// Division and remainder both round toward zero, so turning the other way works alike. A positive
// delta scrolls up.
void TScanOverviewPane::ScrollByWheel(int32_t delta) {
    fWheelRemainder += delta;
    const int32_t steps = fWheelRemainder / kWheelDelta;
    if (steps == 0)
        return;
    fWheelRemainder %= kWheelDelta;
    const int32_t before = fScrollBox->GetPosition();
    fScrollBox->SetPosition(before - steps * S(kWheelStep));
    if (fScrollBox->GetPosition() != before)
        ScrollBoxUserScroll();
}

// While a position is held for a refresh, the user's own scrolling replaces it, so the refresh
// does not return to an outdated place.
void TScanOverviewPane::ScrollBoxUserScroll() {
    if (fRefreshScrollPositionValid)
        fRefreshScrollPosition = fScrollBox->GetPosition();
}

// Picks the row under the mouse, or else the topmost row that shows. With no such row the anchor
// stays invalid, which RestoreScrollAnchor refuses, so callers may ignore the result here.
bool TScanOverviewPane::CaptureScrollAnchor(TOverviewScrollAnchor& anchor) const {
    anchor = {};
    if (!fScrollBox->isVisible())
        return false;
    const QRect visible = ScreenRect(fScrollBox->viewport());
    const QPoint mouse = QCursor::pos();
    const TOverviewRow* best = nullptr;
    TOverviewSection* bestSection = nullptr;
    int32_t bestTop = 0;
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections)) {
        if (!section->IsSectionVisible())
            continue;
        for (const TOverviewRow* row : section->GetRows()) {
            if (row->isHidden() || row->GetEntry().Caption.empty())
                continue;
            const QRect rect = ScreenRect(row);
            if (!rect.intersects(visible))
                continue;
            if (rect.contains(mouse)) {
                best = row;
                bestSection = section;
                bestTop = rect.top();
                break;
            }
            if (!best || rect.top() < bestTop) {
                best = row;
                bestSection = section;
                bestTop = rect.top();
            }
        }
        // The break above leaves only this section's rows; this one ends the walk through the
        // sections.
        if (best && ScreenRect(best).contains(mouse))
            break;
    }
    if (!best)
        return false;
    anchor = {bestSection, best->GetEntry().Path, best->GetEntry().Caption, bestTop, true};
    return true;
}

// Has to run after LayoutSections, since it measures where the row is now. A row captured at
// screen top 300 and found at 420 moves the scroll position by 120, which brings it back to 300.
// It is found by path and caption, so it may be a different row widget by now.
bool TScanOverviewPane::RestoreScrollAnchor(const TOverviewScrollAnchor& anchor) {
    if (!anchor.Valid || !anchor.Section)
        return false;
    const TNameComparison rule = fContent->GetPathComparison();
    for (const TOverviewRow* row : anchor.Section->GetRows()) {
        if (row->isHidden())
            continue;
        const TOverviewEntry& entry = row->GetEntry();
        if (SameNames(entry.Path, anchor.Path, rule) && SameText(entry.Caption, anchor.Caption)) {
            ScrollTo(fScrollBox->GetPosition() + ScreenRect(row).top() - anchor.ScreenTop);
            return true;
        }
    }
    return false;
}

} // namespace bh
