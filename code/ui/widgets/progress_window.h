#pragma once
// The progress window shown by TProgressDialog: an optional picture, line 1,
// line 2, the bar, line 3 and a Cancel button. After Cancel it clears lines 1
// and 2 and shows the cancel text on line 3 until the operation stops.

#include <QDialog>
#include <array>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace bh {

class TElidedLabel;

// The pictures of the desktop's progress dialog; here a still icon each.
enum class TCommonAVI : uint8_t {
    aviNone,
    aviFindFolder,
    aviFindFile,
    aviFindComputer,
    aviCopyFiles,
    aviCopyFile,
    aviRecycleFile,
    aviEmptyRecycle,
    aviDeleteFile
};

class TProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit TProgressWindow(QWidget* parent);

    void SetAnimation(TCommonAVI animation);
    // Lines 1 to 3; a compact line is shortened like a path.
    void SetLine(int line, const QString& text, bool compactPath);
    // The same, shown whole over as many rows as it needs: the window grows to it.
    void SetWrappedLine(int line, const QString& text);
    const QString& GetLineText(int line) const;
    void SetCancelMsg(const QString& text);
    // A total of 0 shows a busy bar.
    void SetProgress(uint32_t completed, uint32_t total);
    int GetBarValue() const;
    int GetBarMaximum() const;

    bool HasUserCancelled() const { return fCancelled; }
    QPushButton* GetCancelButton() const { return fCancelButton; }

    // Centred on the owner window (on the screen without one), kept inside
    // the work area of the screen.
    void PlaceOver(const QWidget* owner);

signals:
    // Cancel, Escape or the close button, once.
    void Cancelled();

protected:
    // Escape and the close button act as Cancel: the window stays until the operation stops.
    void reject() override;
    bool event(QEvent* event) override;

private:
    void ApplyBarColors();
    void CancelPressed();
    void FitHeight();

    QLabel* fPicture;
    std::array<TElidedLabel*, 3> fLines{};
    QProgressBar* fBar;
    QPushButton* fCancelButton;
    QString fCancelMsg;
    bool fCancelled = false;
};

// Where a dialog of the given size goes: centred on the owner's rectangle,
// then moved into the work area (left and top edges win over right and bottom).
QPoint CentredDialogPosition(const QSize& dialog, const QRect& owner, const QRect& workArea);

} // namespace bh
