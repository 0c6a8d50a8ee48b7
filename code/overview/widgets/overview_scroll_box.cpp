/*
 * Wraps a QScrollArea whose content gets its size from the owner and whose vertical bar is
 * switched by hand. Position changes made by the code run under fSettingPosition, so the handler
 * of the bar's valueChanged can tell them from the user's and reports only the latter. Wheel
 * events are caught by a filter on the viewport and offered to the owner before Qt scrolls.
 */
#include "overview/widgets/overview_scroll_box.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace bh {

TOverviewScrollBox::TOverviewScrollBox(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps the size given to SetContentSize instead of being fitted to the viewport.
    setWidgetResizable(false);
    fContent = new QWidget;
    fContent->setObjectName(QStringLiteral("OverviewScrollContent"));
    fContent->setAutoFillBackground(false);
    // The scroll area takes ownership of the content widget here and deletes it with itself.
    setWidget(fContent);
    verticalScrollBar()->setTracking(true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!fSettingPosition && fOnUserScroll)
            fOnUserScroll();
    });
    viewport()->installEventFilter(this);
}

int32_t TOverviewScrollBox::GetPosition() const {
    return verticalScrollBar()->value();
}

void TOverviewScrollBox::SetPosition(int32_t position) {
    // setValue emits valueChanged before it returns, so the flag has to be up around the call and
    // down again after it.
    fSettingPosition = true;
    verticalScrollBar()->setValue(std::clamp(position, 0, GetMaxPosition()));
    fSettingPosition = false;
}

void TOverviewScrollBox::SetContentSize(int32_t width, int32_t height) {
    // The bar's range may shrink under the position: that is no user scroll.
    fSettingPosition = true;
    fContent->resize(width, height);
    UpdateBarPolicy();
    fSettingPosition = false;
}

void TOverviewScrollBox::UpdateBarPolicy() {
    const Qt::ScrollBarPolicy policy =
        fContent->height() > contentsRect().height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}

void TOverviewScrollBox::resizeEvent(QResizeEvent* event) {
    const int32_t before = GetClientWidth();
    QScrollArea::resizeEvent(event);
    // Switching the bar can change its range and so its value; the flag keeps that from being
    // reported as a scroll by the user.
    fSettingPosition = true;
    UpdateBarPolicy();
    fSettingPosition = false;
    if (GetClientWidth() != before && fOnClientWidthChanged)
        fOnClientWidthChanged();
}

int32_t TOverviewScrollBox::GetContentHeight() const {
    return fContent->height();
}

int32_t TOverviewScrollBox::GetClientWidth() const {
    return viewport()->width();
}

int32_t TOverviewScrollBox::GetClientHeight() const {
    return viewport()->height();
}

int32_t TOverviewScrollBox::GetMaxPosition() const {
    return std::max(GetContentHeight() - GetClientHeight(), 0);
}

bool TOverviewScrollBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Wheel && fOnWheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Returning true ends the event here, so the area does not scroll as well. If the owner
        // declines, the event goes on to Qt's own handling.
        if (fOnWheel(wheel->angleDelta().y(), wheel->globalPosition().toPoint())) {
            wheel->accept();
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace bh
