#pragma once
// The scroll box of the overview pane: a column of one content widget whose
// height is the scroll range, no horizontal bar, a vertical bar exactly when
// the content does not fit, the content moving while the
// thumb is dragged. It reports the positions the user scrolled to, not the
// ones the pane set, and hands wheel turns to its owner first. UI thread only.

#include <QScrollArea>
#include <cstdint>
#include <functional>

class QPoint;

namespace bh {

class TOverviewScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TOverviewScrollBox(QWidget* parent = nullptr);

    // What the sections and the empty message are placed in.
    QWidget* GetContent() const { return fContent; }
    int32_t GetPosition() const;
    // Clamped to the range; raises no OnUserScroll.
    void SetPosition(int32_t position);
    // Sets the content's size; the bar follows at once.
    void SetContentSize(int32_t width, int32_t height);
    int32_t GetContentHeight() const;
    int32_t GetClientWidth() const;
    int32_t GetClientHeight() const;
    // The largest position: the range less the client height, at least 0.
    int32_t GetMaxPosition() const;

    // Raised after the user moved the bar (dragging, clicks, keys).
    void SetOnUserScroll(std::function<void()> event) { fOnUserScroll = std::move(event); }
    // Raised when the box's client width changed with its size.
    void SetOnClientWidthChanged(std::function<void()> event) { fOnClientWidthChanged = std::move(event); }
    // Offered every wheel turn over the box (delta, screen position); true: handled.
    void SetOnWheel(std::function<bool(int32_t delta, const QPoint& screenPosition)> event) {
        fOnWheel = std::move(event);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The bar shows exactly when the content is taller than the box, decided
    // at once: Qt would show or hide it only later, after the sections were
    // placed for the old width.
    void UpdateBarPolicy();

    QWidget* fContent;
    bool fSettingPosition = false;
    std::function<void()> fOnUserScroll;
    std::function<void()> fOnClientWidthChanged;
    std::function<bool(int32_t, const QPoint&)> fOnWheel;
};

} // namespace bh
