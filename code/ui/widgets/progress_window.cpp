/*
 * Lays out a fixed-width dialog and keeps its picture, lines, bar and cancel text up to date
 * through setters. SetAnimation and SetWrappedLine end in FitHeight, which works the size out
 * again. The Cancel button, Escape and the close button all meet in CancelPressed, which sets
 * fCancelled once and for good; from then on both line setters do nothing, while picture, bar and
 * cancel text still follow theirs. Cancelling only reports the wish: closing the window is left to
 * whoever runs the operation.
 */
#include "ui/widgets/progress_window.h"

#include "ui/theme_state.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/theme_application.h"
#include "ui/widgets/theme_colors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <limits>

namespace bh {

namespace {

constexpr int kWindowWidth = 440;
constexpr int kPictureSize = 32;

QStyle::StandardPixmap PictureOf(TCommonAVI animation) {
    switch (animation) {
    case TCommonAVI::aviFindFolder:
    case TCommonAVI::aviCopyFiles:
        return QStyle::SP_DirIcon;
    case TCommonAVI::aviFindComputer:
        return QStyle::SP_ComputerIcon;
    case TCommonAVI::aviRecycleFile:
    case TCommonAVI::aviEmptyRecycle:
    case TCommonAVI::aviDeleteFile:
        return QStyle::SP_TrashIcon;
    // aviFindFile and aviCopyFile end here; aviNone would too, but SetAnimation hides the picture
    // without asking.
    default:
        return QStyle::SP_FileIcon;
    }
}

} // namespace

TProgressWindow::TProgressWindow(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    fPicture = new QLabel(this);
    fPicture->hide();
    for (auto& line : fLines)
        line = new TElidedLabel(this);
    fBar = new QProgressBar(this);
    fBar->setTextVisible(false);
    // An empty range makes the bar busy until SetProgress brings a total above 0.
    fBar->setRange(0, 0);
    fCancelButton = new QPushButton(tr("Cancel"), this);
    // Keeps Enter from pressing Cancel just because the button has the focus.
    fCancelButton->setAutoDefault(false);
    connect(fCancelButton, &QPushButton::clicked, this, &TProgressWindow::CancelPressed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    layout->addWidget(fPicture);
    layout->addWidget(fLines[0]);
    layout->addWidget(fLines[1]);
    layout->addSpacing(2);
    layout->addWidget(fBar);
    layout->addWidget(fLines[2]);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(fCancelButton);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    ApplyBarColors();
    FitHeight();
}

// The dark window colour would hide the empty part of the bar.
void TProgressWindow::ApplyBarColors() {
    if (GetThemeMode() == TThemeMode::tmDark)
        SetWidgetBackground(fBar, ToQColor(GetThemePalette().BarBackgroundColor));
    else
        fBar->setPalette(QPalette());
}

bool TProgressWindow::event(QEvent* event) {
    if (IsThemeChangeEvent(event)) {
        // The mode is refreshed first, since ApplyBarColors picks its branch by it.
        RefreshThemeMode();
        ApplyBarColors();
    }
    return QDialog::event(event);
}

void TProgressWindow::FitHeight() {
    // Pending changes to the labels must reach the layout before it is asked for a height.
    layout()->activate();
    // A wrapped line's height follows the width.
    setFixedSize(kWindowWidth, layout()->hasHeightForWidth() ? layout()->heightForWidth(kWindowWidth)
                                                             : layout()->sizeHint().height());
}

void TProgressWindow::SetAnimation(TCommonAVI animation) {
    if (animation == TCommonAVI::aviNone) {
        fPicture->hide();
    } else {
        fPicture->setPixmap(style()->standardIcon(PictureOf(animation)).pixmap(kPictureSize, kPictureSize));
        fPicture->show();
    }
    // A hidden picture takes no room in the layout, so the height changes in both branches.
    FitHeight();
}

void TProgressWindow::SetLine(int line, const QString& text, bool compactPath) {
    if (line < 1 || line > 3)
        return;
    // After Cancel the lines keep the cancel notice.
    if (fCancelled)
        return;
    fLines[line - 1]->SetFullText(text, compactPath ? Qt::ElideMiddle : Qt::ElideRight);
}

void TProgressWindow::SetWrappedLine(int line, const QString& text) {
    if (line < 1 || line > 3 || fCancelled)
        return;
    fLines[line - 1]->SetWrappedText(text);
    FitHeight();
}

const QString& TProgressWindow::GetLineText(int line) const {
    // The result is a reference, so a line number out of range needs a string that outlives the
    // call.
    static const QString none;
    return line >= 1 && line <= 3 ? fLines[line - 1]->GetFullText() : none;
}

void TProgressWindow::SetCancelMsg(const QString& text) {
    fCancelMsg = text;
    if (fCancelled)
        fLines[2]->SetFullText(fCancelMsg, Qt::ElideRight);
}

void TProgressWindow::SetProgress(uint32_t completed, uint32_t total) {
    // The bar counts in int: large totals are scaled down alike.
    uint32_t shift = 0;
    // A total of 3,000,000,000 is above the int limit of 2,147,483,647, so shift becomes 1 and the
    // maximum 1,500,000,000; 1,000,000,000 completed then counts as 500,000,000, the same third.
    while ((total >> shift) > uint32_t(std::numeric_limits<int>::max()))
        ++shift;
    int maximum = int(total >> shift);
    // Capped before the shift, so value can't pass maximum: 120 of 100 counts as 100.
    int value = int(std::min(completed, total) >> shift);
    // The range goes before the value, because QProgressBar ignores a value outside its current
    // range.
    if (fBar->maximum() != maximum)
        fBar->setRange(0, maximum);
    fBar->setValue(maximum == 0 ? 0 : value);
}

int TProgressWindow::GetBarValue() const {
    return fBar->value();
}
int TProgressWindow::GetBarMaximum() const {
    return fBar->maximum();
}

void TProgressWindow::CancelPressed() {
    if (fCancelled)
        return;
    fLines[0]->SetFullText({}, Qt::ElideRight);
    fLines[1]->SetFullText({}, Qt::ElideRight);
    fLines[2]->SetFullText(fCancelMsg, Qt::ElideRight);
    // Set before the signal, so that a slot asking HasUserCancelled gets true, and a second press
    // returns at the top.
    fCancelled = true;
    fCancelButton->setEnabled(false);
    emit Cancelled();
}

// QDialog brings both Escape and the close button here. The base method is not called, as it would
// hide the window while the operation still runs.
void TProgressWindow::reject() {
    CancelPressed();
}

void TProgressWindow::PlaceOver(const QWidget* owner) {
    const QWidget* ownerWindow = owner ? owner->window() : nullptr;
    QScreen* screen = ownerWindow ? ownerWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect ownerRect = ownerWindow ? ownerWindow->frameGeometry() : screen->availableGeometry();
    // The dialog's centre is the owner's: the screen there holds it.
    if (QScreen* nearest = QGuiApplication::screenAt(ownerRect.center()))
        screen = nearest;
    move(CentredDialogPosition(size(), ownerRect, screen->availableGeometry()));
}

QPoint CentredDialogPosition(const QSize& dialog, const QRect& owner, const QRect& workArea) {
    // An owner at left 1600, 600 wide, puts a 440 wide dialog at 1600 + 80 = 1680. In a work area
    // from 0 to 1920 it would end at 2120, so x becomes 1920 - 440 = 1480. Edges are taken as left
    // + width because QRect::right() is one less.
    int x = owner.left() + (owner.width() - dialog.width()) / 2;
    int y = owner.top() + (owner.height() - dialog.height()) / 2;
    if (x < workArea.left())
        x = workArea.left();
    else if (x + dialog.width() > workArea.left() + workArea.width())
        x = workArea.left() + workArea.width() - dialog.width();
    if (y < workArea.top())
        y = workArea.top();
    else if (y + dialog.height() > workArea.top() + workArea.height())
        y = workArea.top() + workArea.height() - dialog.height();
    return {x, y};
}

} // namespace bh
