#include "main/widgets/overview_host.h"

#include "main/overview_pane_width.h"
#include "main/widgets/placeholder_overview_pane.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QApplication>
#include <QEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace bh {

namespace {

// Lengths are Qt's device-independent pixels: S(x) = x.
constexpr int32_t kDpi = 96;

} // namespace

TOverviewHost::TOverviewHost(QWidget* Form, QWidget* TreeHost, const std::string& StoredWidth) {
    fSplitter = new QSplitter(Qt::Horizontal, Form);
    fSplitter->setObjectName(QStringLiteral("OverviewSplitter"));
    fSplitter->setHandleWidth(ScaleToDpi(kOverviewSplitterWidth, kDpi));
    fSplitter->setChildrenCollapsible(false);
    fSplitter->setOpaqueResize(true);
    fSplitter->addWidget(TreeHost);
    fHost = new QWidget(fSplitter);
    fHost->setObjectName(QStringLiteral("OverviewHost"));
    fHost->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(fHost);
    layout->setContentsMargins(0, 0, 0, 0);
    fSplitter->addWidget(fHost);
    fSplitter->setStretchFactor(0, 1);
    fSplitter->setStretchFactor(1, 0);
    const int32_t width = ScaleToDpi(OverviewWidthFromOption(StoredWidth), kDpi);
    fHost->setMinimumWidth(ScaleToDpi(kOverviewMinimumWidth, kDpi));
    fHost->resize(width, fHost->height());
    fDesiredWidth = width;
    fHost->hide();
    // The splitter spans the form's client width: its resizes are the form's.
    fSplitter->installEventFilter(this);
    connect(fSplitter, &QSplitter::splitterMoved, this, [this] {
        if (!fApplyingWidth)
            OverviewSplitterMoved();
    });
}

bool TOverviewHost::IsPaneVisible() const {
    return !fHost->isHidden();
}

void TOverviewHost::CreatePane(TOverviewPaneEvents Events) {
    auto* pane = new TPlaceholderOverviewPane(fHost);
    fHost->layout()->addWidget(pane);
    fPane = pane;
    fPane->SetEvents(std::move(Events));
    fPane->ApplyTheme();
}

void TOverviewHost::ShowOverviewPane(bool Visible, QWidget* FocusTarget) {
    if (!Visible) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && fHost->isAncestorOf(focused) && FocusTarget && FocusTarget->isEnabled() &&
            FocusTarget->isVisible())
            FocusTarget->setFocus();
        fHost->hide();
        return;
    }
    fHost->show();
    ApplyOverviewPaneWidth(true);
}

void TOverviewHost::ApplyOverviewPaneWidth(bool UseDesiredWidth) {
    if (fHost->isHidden())
        return;
    const int32_t handle = fSplitter->handleWidth();
    const TOverviewWidthRange range = OverviewWidthRange(fSplitter->width(), handle, kDpi);
    fHost->setMinimumWidth(range.Minimum);
    fHost->setMaximumWidth(range.Maximum);
    const int32_t width = range.Clamp(UseDesiredWidth ? fDesiredWidth : fHost->width());
    const int32_t available = std::max(1, fSplitter->width() - handle);
    fApplyingWidth = true;
    fSplitter->setSizes({std::max(0, available - width), width});
    fApplyingWidth = false;
}

void TOverviewHost::OverviewSplitterMoved() {
    ApplyOverviewPaneWidth(false);
    fDesiredWidth = fSplitter->sizes().value(1, fHost->width());
}

void TOverviewHost::FormResized() {
    if (!fHost->isHidden())
        ApplyOverviewPaneWidth(true);
}

bool TOverviewHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fSplitter && event->type() == QEvent::Resize)
        FormResized();
    return QObject::eventFilter(watched, event);
}

void TOverviewHost::ApplyTheme() {
    const TThemePalette palette = GetThemePalette();
    SetWidgetBackground(fHost, ToQColor(palette.WindowColor));
    SetWidgetBackground(fSplitter, ToQColor(palette.BorderColor));
    fSplitter->setAutoFillBackground(true);
    if (fPane)
        fPane->ApplyTheme();
}

void TOverviewHost::SetManualOverviewRefreshActive(bool Active) {
    fManualOverviewRefreshActive = Active;
    if (fPane)
        fPane->SetRefreshingOverview(Active);
}

} // namespace bh
