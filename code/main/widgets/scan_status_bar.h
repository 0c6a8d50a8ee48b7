#pragma once
// The panels of the main window's status bar, in their fixed order: the path
// box, the folder count, the file count, the drive capacity bar, the scan
// progress bar and the errors label (hidden while there are no errors); last
// the note that some folders no longer follow the disk (hidden until the
// user's inotify limit is reached).

#include "ui/widgets/status_progress_bar.h"

#include <QColor>
#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;

namespace bh {

// A status progress bar whose text shows in every state, a busy one included.
// The bar widens to hold its whole text, and the text stays legible over the
// filled part and the empty part alike.
class TStatusTextProgressBar : public TVuriridavOtatusProgressBar {
    Q_OBJECT
public:
    explicit TStatusTextProgressBar(QWidget* parent = nullptr);

    void SetMarquee(bool marquee);
    bool GetMarquee() const { return minimum() == 0 && maximum() == 0; }
    void SetText(const QString& text);
    const QString& GetText() const { return fText; }
    void SetColors(const QColor& bar, const QColor& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fText;
    QColor fTextColor;
    // The width the bar was given before any text: it never gets narrower.
    int fBaseMinimumWidth = -1;
};

// The path box: Enter and Escape are the window's.
class TPathBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TPathBox(QWidget* parent = nullptr);
    std::function<void()> OnEnter;
    std::function<void()> OnEscape;
    std::function<void()> OnExit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

struct TScanStatusBar {
    TPathBox* edtCurrentPath = nullptr;
    QLabel* lblFolders = nullptr;
    QLabel* lblFiles = nullptr;
    TStatusTextProgressBar* DriveCapacityBar = nullptr;
    TStatusTextProgressBar* ScanProgressBar = nullptr;
    QLabel* lblErrors = nullptr;
    QLabel* lblWatchLimit = nullptr;
    // The panels show the state anew; the application errors the errors label adds to the scan's.
    std::function<void()> Refresh;
    std::function<int64_t()> ApplicationErrorCount;
};

} // namespace bh
