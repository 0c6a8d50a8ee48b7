/*
 * Shows one overview entry and turns the mouse into actions on it. SetEntry compares the new entry
 * with the old one to decide what to fold, resize and repaint. Mouse moves find the part under the
 * pointer, which sets the cursor, the highlight and the hint; a release finds the part afresh and
 * raises an action, navigates, folds or opens the menu. Callbacks may destroy the row, so code
 * that runs after an action or the menu checks for that first. While an interaction is active,
 * fOnInteractionComplete is held back until it ends.
 */
#include "overview/widgets/overview_row.h"

#include "foundation/diagnostic_log.h"
#include "overview/widgets/overview_row_model.h"
#include "overview/widgets/overview_scale.h"
#include "platform/exceptions.h"
#include "platform/text.h"

#include <QAction>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

namespace bh {

namespace {

// A hint as rich text, so that a path holding markup shows as it is, on lines of their own.
QString HintHtml(const QString& plain) {
    // Escaping comes first; done after the replacements it would turn the added breaks into
    // visible text.
    QString html = plain.toHtmlEscaped();
    // CR LF goes before the lone LF. In the other order "a\r\nb" would keep its CR in front of the
    // break.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
    // The style keeps runs of spaces and stops long paths from wrapping.
    return QStringLiteral("<p style=\"white-space:pre\">") + html + QStringLiteral("</p>");
}

// To be called inside a catch block, since it describes the exception being handled at that
// moment.
void LogActionFailure(const char* what) {
    LogDiagnostic("ScanOverview",
                  std::string(what) + " failed: " + DescribeException(std::current_exception()));
}

} // namespace

TOverviewRow::TOverviewRow(QWidget* parent)
    : QWidget(parent), fMessages([this](const TMessage& message) { HandleMessage(message); }) {
    // Without tracking, Qt sends moves only while a button is held, and the hot part would not
    // follow the pointer.
    setMouseTracking(true);
    // The menu opens when the right button is released, as the row's own.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Promises Qt that painting covers the whole row, so no background is drawn beneath it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    resize(width(), ScaleToScreen(48));
    fContextMenu = new QMenu(this);
    const std::pair<const char*, TOverviewAction> items[] = {
        {"Open in File Manager", oaOpenInWindowsExplorer}, {"Copy full path", oaCopyFullPath}};
    for (const auto& [text, action] : items) {
        QAction* item = fContextMenu->addAction(QString::fromUtf8(text));
        item->setData(static_cast<int>(action));
        // The action is copied into the handler, because the loop variable is gone by the time an
        // item is chosen.
        connect(item, &QAction::triggered, this, [this, action = action] { ContextMenuItemClick(action); });
    }
}

TOverviewRow::~TOverviewRow() {
    // Set first, so that nothing done during the teardown can raise fOnInteractionComplete.
    fDestroying = true;
    ResetHelp();
}

// True while the pointer is on the row, an action or the menu runs, or its help is pinned or about
// to be toggled. NotifyInteractionComplete stays silent as long as one of these holds.
bool TOverviewRow::IsInteractionActive() const {
    return fHot || fActionActive || fContextMenuActive || fHelpPinned || fHelpTogglePending;
}

void TOverviewRow::SetNavigationEnabled(bool value) {
    if (fNavigationEnabled == value)
        return;
    fNavigationEnabled = value;
    update();
}

void TOverviewRow::SetEntry(const TOverviewEntry& value, int64_t maxBarValue) {
    // A reference and not a copy: the comparisons below must be finished before fEntry is
    // overwritten, or they would compare the new entry with itself.
    const TOverviewEntry& old = fEntry;
    // Another identity means that the row now stands for something else, so an open list of
    // locations is folded. A changed amount or detail alone leaves it open.
    const bool identityChanged = value.Kind != old.Kind || value.ChangeKind != old.ChangeKind ||
                                 value.ActionData != old.ActionData ||
                                 value.SecondaryActionData != old.SecondaryActionData ||
                                 value.LocationPreviewCount != old.LocationPreviewCount ||
                                 value.LocationPreviewAction != old.LocationPreviewAction ||
                                 value.LocationPreviewActionData != old.LocationPreviewActionData ||
                                 value.Caption != old.Caption || value.Path != old.Path;
    const bool helpChanged = value.HelpTitle != old.HelpTitle || value.HelpText != old.HelpText ||
                             value.Action != old.Action || value.SecondaryAction != old.SecondaryAction;
    // Covers what needs a repaint. Of the help text only its being empty or not counts here. The
    // maximum counts because an unchanged BarValue stands in another proportion when the maximum
    // moves from 100 to 200.
    const bool pictureChanged =
        value.Kind != old.Kind || value.ChangeKind != old.ChangeKind || value.Caption != old.Caption ||
        value.Detail != old.Detail || value.Amount != old.Amount || value.BarValue != old.BarValue ||
        value.Action != old.Action || value.SecondaryAction != old.SecondaryAction ||
        value.IconPackageFullName != old.IconPackageFullName ||
        value.IconPackageFamilyName != old.IconPackageFamilyName || value.IconPath != old.IconPath ||
        value.IconIndex != old.IconIndex || value.LocationPreviewCount != old.LocationPreviewCount ||
        value.LocationPreviewAction != old.LocationPreviewAction ||
        value.LocationPreviewActionData != old.LocationPreviewActionData ||
        !SameLocations(value.Locations, old.Locations) || value.HelpText.empty() != old.HelpText.empty() ||
        maxBarValue != fMaxBarValue;
    const bool captionChanged = value.Caption != old.Caption;
    const size_t locations = value.Locations.size();
    // Folds a row that no longer has enough to unfold. Going from three locations to one folds it,
    // unless fAllowSingleLocationExpansion permits a single one.
    if (identityChanged || !(locations > 1 || (locations == 1 && fAllowSingleLocationExpansion)))
        fExpanded = false;

    fEntry = value;
    setCursor(IsMissingChangeRow(fEntry) ? Qt::ArrowCursor : Qt::PointingHandCursor);
    fMaxBarValue = maxBarValue;
    SetHint({});
    // The index pointed into the old locations and could lie past the end of the new ones.
    fHotLocationIndex = -1;
    // Needs the new entry and the settled fExpanded, from which the height follows.
    resize(width(), DesiredHeight());
    if (captionChanged)
        setAccessibleName(QString::fromStdString(ToDisplayName(fEntry.Caption)));
    if (helpChanged)
        UpdateHelpTool();
    if (pictureChanged)
        update();
}

void TOverviewRow::ClearEntry() {
    SetEntry({}, 0);
}

void TOverviewRow::ApplyTheme() {
    // A tip already on screen was built in the old theme, so it is shown again; a pinned one is
    // given its longer time.
    if (fHelpVisible && fHelpTipLabel)
        ShowHelpTip(fHelpPinned ? 10000 : -1);
    update();
}

void TOverviewRow::SetExpanded(bool value) {
    // A request to unfold counts as false for a row with nothing to unfold, and then usually ends
    // at the next test.
    const bool expanded = value && CanExpand();
    if (expanded == fExpanded)
        return;
    fExpanded = expanded;
    // The parts move when the height changes, so what was under the pointer is forgotten until the
    // next move.
    fHotLocationIndex = -1;
    fHotPart = orhpNone;
    SetHint({});
    // Done before fOnHeightChanged, so that the listener finds the new height.
    resize(width(), DesiredHeight());
    update();
    if (fOnHeightChanged)
        fOnHeightChanged();
}

// Runs from resizeEvent and may itself resize the row, which sends another such event. That one
// finds the wanted height already there and returns, which ends the loop.
void TOverviewRow::AdjustHeightToWidth() {
    const int32_t desired = DesiredHeight();
    if (desired == height())
        return;
    resize(width(), desired);
    if (fOnHeightChanged)
        fOnHeightChanged();
}

void TOverviewRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AdjustHeightToWidth();
    // Placed after the height is settled, since the help area is worked out from the row's
    // geometry.
    UpdateHelpTool();
}

bool TOverviewRow::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    // A pinned tip stays as it is.
    if (fHelpPinned)
        return true;
    // The help area goes before the hint, so the two tips do not compete for one spot.
    if (fHelpToolAdded && fHelpToolRect.contains(help->pos())) {
        ShowHelpTip(-1);
        return true;
    }
    if (!fHint.isEmpty()) {
        QToolTip::showText(help->globalPos(), HintHtml(fHint), this);
        return true;
    }
    // Nothing to say here: a tip left from another spot is closed.
    QToolTip::hideText();
    event->ignore();
    return true;
}

void TOverviewRow::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    UpdateHotState(event->position().toPoint());
}

// The first match wins, so a location's own action is tested before the line it stands on. The
// results are stored before HintAt is called, which reads them and not these local values.
void TOverviewRow::UpdateHotState(const QPoint& point) {
    TOverviewRowHotPart part = orhpNone;
    int32_t location = -1;
    bool hand = true;
    if (HasMoreLocationsLink() && MoreLocationsRect().contains(point)) {
        part = orhpLocationMore;
    } else if (const int32_t action = LocationActionIndexAt(point); action >= 0) {
        part = orhpLocationAction;
        location = action;
    } else if (const int32_t line = LocationIndexAt(point); line >= 0) {
        location = line;
        const TOverviewEntryLocation& shown = fEntry.Locations[static_cast<size_t>(line)];
        // A line with neither action nor path gets an arrow and no highlight, yet its index is
        // kept, so that its note can still appear as a hint.
        hand = shown.Action != oaNone || !shown.Path.empty();
        part = hand ? orhpLocation : orhpNone;
    } else if (HelpGlyphRect().contains(point)) {
        part = orhpHelp;
    } else if (SecondaryActionRect().contains(point)) {
        part = orhpSecondaryAction;
    } else if (ActionRect().contains(point)) {
        part = orhpAction;
    } else {
        hand = !IsMissingChangeRow(fEntry);
    }
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Moves within one part do not repaint the row.
    if (part != fHotPart || location != fHotLocationIndex) {
        fHotPart = part;
        fHotLocationIndex = location;
        update();
    }
    SetHint(HintAt(point));
}

QString TOverviewRow::HintAt(const QPoint& point) const {
    auto display = [](const std::string& text) { return QString::fromStdString(ToDisplayName(text)); };
    if (fHotLocationIndex >= 0) {
        const TOverviewEntryLocation& location = fEntry.Locations[static_cast<size_t>(fHotLocationIndex)];
        QString hint;
        // Names the action the click would run. An uninstall action is named only over its own
        // link, because Click does not run it from the rest of the line. Otherwise the path is
        // shown if the caption is too wide for its place.
        if (fHotPart == orhpLocationAction ||
            (location.Action != oaNone && location.Action != oaUninstallApp))
            hint = QString::fromStdString(GetOverviewActionCaption(location.Action)) + QStringLiteral(" ") +
                   display(location.Caption);
        else if (TextWidth(display(location.Caption)) > LocationLayout(fHotLocationIndex).Caption.width())
            hint = display(location.Path);
        if (!location.Note.empty())
            hint +=
                (hint.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(location.Note);
        return hint;
    }
    // The paths are hinted only over the top 48 units of the row, the height it is given when
    // created, and not over a part with its own action.
    if (fHotPart != orhpNone || point.y() >= ScaleToScreen(48))
        return {};
    QFont bold = font();
    // The caption is measured in bold; one that fits in its place gets no hint.
    bold.setBold(true);
    if (QFontMetrics(bold).horizontalAdvance(display(fEntry.Caption)) <= CaptionRect().width())
        return {};
    QStringList lines;
    for (const std::string& line : BuildLocationPathsHintLines(fEntry, fPathComparison))
        lines << display(line);
    return lines.join(QLatin1Char('\n'));
}

void TOverviewRow::SetHint(const QString& hint) {
    if (hint == fHint)
        return;
    // Worked out before fHint is replaced. Only a tip that can be this row's hint is closed; a
    // visible help tip is left alone.
    const bool shown = !fHint.isEmpty() && !fHelpVisible && QToolTip::isVisible();
    fHint = hint;
    if (shown)
        QToolTip::hideText();
}

void TOverviewRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    // A button pressed here but released outside the row does nothing, so a click can be taken
    // back by moving away.
    if (!rect().contains(point))
        return;
    if (event->button() == Qt::LeftButton)
        Click(point);
    else if (event->button() == Qt::RightButton)
        ShowContextMenu(point);
}

// Runs one thing per click, the first whose area holds the point: help, the two actions, a
// location's action, the link to more locations, a location line, and last the row itself, which
// folds if it can and otherwise navigates.
void TOverviewRow::Click(const QPoint& point) {
    if (HelpGlyphRect().contains(point)) {
        RequestHelpToggle();
        return;
    }
    fPressPoppedPinnedHelp = false;
    if (SecondaryActionRect().contains(point) && fEntry.SecondaryAction != oaNone && fOnAction) {
        // A copy with the secondary action put in the place of the main one, so the handler reads
        // Action and ActionData whichever was clicked.
        TOverviewEntry entry = fEntry;
        entry.Action = fEntry.SecondaryAction;
        entry.ActionData = fEntry.SecondaryActionData;
        RaiseAction(entry);
        return;
    }
    if (ActionRect().contains(point) && fEntry.Action != oaNone && fOnAction) {
        RaiseAction(fEntry);
        return;
    }
    if (const int32_t index = LocationActionIndexAt(point); index >= 0 && fOnAction) {
        RaiseAction(BuildLocationEntry(fEntry, static_cast<size_t>(index)));
        return;
    }
    if (HasMoreLocationsLink() && MoreLocationsRect().contains(point) && fOnAction) {
        TOverviewEntry entry = fEntry;
        entry.Action = fEntry.LocationPreviewAction;
        entry.ActionData = fEntry.LocationPreviewActionData;
        // The link stands for the group as a whole, so the entry goes out without the previewed
        // locations.
        entry.Locations.clear();
        RaiseAction(entry);
        return;
    }
    if (const int32_t index = LocationIndexAt(point); index >= 0) {
        const TOverviewEntryLocation& location = fEntry.Locations[static_cast<size_t>(index)];
        // Uninstalling takes a click on its own link. Elsewhere on such a line the click navigates
        // to the path, if there is one.
        if (location.Action != oaNone && location.Action != oaUninstallApp && fOnAction)
            RaiseAction(BuildLocationEntry(fEntry, static_cast<size_t>(index)));
        else if (fOnNavigate && !location.Path.empty())
            fOnNavigate(this, location.Path);
        // A click on a location line ends here even if it had nothing to do, so it does not fold
        // the row.
        return;
    }
    if (CanExpand())
        SetExpanded(!fExpanded);
    else if (fOnNavigate && !fEntry.Path.empty() && !IsMissingChangeRow(fEntry))
        fOnNavigate(this, fEntry.Path);
}

// Needs a set fOnAction, which the callers test. The handler may delete the row, so members are
// touched afterwards only if the guard still points to it.
void TOverviewRow::RaiseAction(const TOverviewEntry& entry) {
    QPointer<TOverviewRow> self(this);
    fActionActive = true;
    // Paints at once. update() would wait for the event loop, which the handler may hold up until
    // it is done.
    repaint();
    try {
        fOnAction(this, entry);
    } catch (...) {
        LogActionFailure("An overview action");
    }
    if (!self)
        return;
    fActionActive = false;
    update();
    // Comes after the flag is cleared, or the row would still count as active and the notice would
    // be lost.
    NotifyInteractionComplete();
}

void TOverviewRow::ShowContextMenu(const QPoint& point) {
    // Kept in a member because the menu items know only their action, not where the menu was
    // opened. A spot without a path gets no menu.
    fContextPath = NavigationPathAt(point);
    if (fContextPath.empty() || !fOnAction)
        return;
    QPointer<TOverviewRow> self(this);
    fContextMenuActive = true;
    try {
        // exec runs its own event loop until the menu closes, and the row can be deleted
        // meanwhile; hence the guard.
        fContextMenu->exec(mapToGlobal(point));
    } catch (...) {
        LogActionFailure("The overview row's menu");
    }
    if (!self)
        return;
    fContextMenuActive = false;
    fContextPath.clear();
    NotifyInteractionComplete();
}

void TOverviewRow::ContextMenuItemClick(TOverviewAction action) {
    if (!fContextPath.empty() && fOnAction) {
        try {
            // The entry carries only the path and the action, so the command applies to the line
            // clicked and not to the whole row.
            fOnAction(this, TOverviewEntry{.Path = fContextPath, .Action = action});
        } catch (...) {
            LogActionFailure("An overview menu command");
        }
    }
    fContextPath.clear();
}

void TOverviewRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    fHot = true;
    update();
}

void TOverviewRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // The hot state is cleared before the notice. If the menu is open or the help pinned, the row
    // stays active and no notice goes out yet.
    fHot = false;
    fHotPart = orhpNone;
    fHotLocationIndex = -1;
    SetHint({});
    update();
    NotifyInteractionComplete();
}

void TOverviewRow::NotifyInteractionComplete() {
    if (!fDestroying && !IsInteractionActive() && fOnInteractionComplete)
        fOnInteractionComplete();
}

} // namespace bh
