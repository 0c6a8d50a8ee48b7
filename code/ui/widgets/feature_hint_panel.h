#pragma once
// The feature-hint panel: one line of suggestion text with an action button,
// "Not Now" and "X". It lays itself out for the width of its window: in a
// wide window the buttons sit in one row at the right of the text; in a
// narrow one they go in two centred rows under it.

#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace bh {

class TFeatureHintPanel : public QWidget {
    Q_OBJECT
public:
    explicit TFeatureHintPanel(QWidget* parent = nullptr);

    // The hint's text and the action button's caption.
    void SetHint(const std::string& message, const std::string& actionCaption);
    // Sizes the panel and places its parts for a window client width, with
    // sizes scaled by pixelsPerInch / 96.
    void LayoutPanel(int clientWidth, int pixelsPerInch);
    void ApplyTheme();

    bool IsNarrow() const { return fNarrow; }
    QLabel* GetLabel() const { return fLabel; }
    QWidget* GetButtonPanel() const { return fButtonPanel; }
    QPushButton* GetActionButton() const { return fActionButton; }
    QPushButton* GetLaterButton() const { return fLaterButton; }
    QPushButton* GetCloseButton() const { return fCloseButton; }

    std::function<void()> OnAction;
    std::function<void()> OnLater;
    std::function<void()> OnClose;

private:
    QLabel* fLabel = nullptr;
    QWidget* fButtonPanel = nullptr;
    QPushButton* fActionButton = nullptr;
    QPushButton* fLaterButton = nullptr;
    QPushButton* fCloseButton = nullptr;
    bool fNarrow = false;
};

} // namespace bh
