/*
 * Checks message boxes and window handles against real Qt widgets. ShowMessageBox blocks until the
 * box is answered, so each answer is armed beforehand with AnswerNextBox, whose timer fires inside
 * the box's own event loop. The handle test follows one window through disabling, closing and
 * destruction.
 */
#include "ui/widgets/qt_user_interaction.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Answers the next message box that opens with `button`, or closes it with
// Escape when `button` is NoButton.
void AnswerNextBox(QMessageBox::StandardButton button, QString* seenText = nullptr) {
    // Allocated on the heap because it must outlive this function; it deletes itself after
    // answering one box.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, button, seenText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the box is answered, so it cannot answer a later one. deleteLater is used
        // because the timer is still emitting its signal.
        poll->stop();
        poll->deleteLater();
        if (seenText)
            *seenText = box->text();
        if (button == QMessageBox::NoButton)
            box->reject();
        else
            box->button(button)->click();
    });
    poll->start(5);
}

TEST(QtUserInteraction, BoxesAnswerTheButtonChosenOrTheirEscapeAnswer) {
    TQtUserInteraction ui;
    QWidget owner;
    TMessageBoxRequest request;
    request.Owner = WindowHandleOf(&owner);
    request.Caption = "Delete";
    request.Text = "First line\r\nSecond line";
    request.Buttons = mbbYesNo;
    QString text;
    AnswerNextBox(QMessageBox::Yes, &text);
    EXPECT_EQ(ui.ShowMessageBox(request), idYes);
    EXPECT_EQ(text, QStringLiteral("First line\nSecond line"));
    // Escape counts as No in a Yes/No box and as Cancel in an OK/Cancel box.
    AnswerNextBox(QMessageBox::NoButton);
    EXPECT_EQ(ui.ShowMessageBox(request), idNo);
    request.Buttons = mbbOkCancel;
    AnswerNextBox(QMessageBox::NoButton);
    EXPECT_EQ(ui.ShowMessageBox(request), idCancel);
    AnswerNextBox(QMessageBox::Ok);
    EXPECT_EQ(ui.ShowMessageBox(request), idOk);
}

TEST(QtUserInteraction, WindowsAreKnownEnabledAndClosedByHandle) {
    TQtUserInteraction ui;
    TWindowHandle handle = 0;
    {
        QWidget window;
        window.show();
        handle = WindowHandleOf(&window);
        EXPECT_TRUE(ui.IsWindow(handle));
        ui.DisableWindow(handle);
        EXPECT_FALSE(window.isEnabled());
        ui.EnableWindow(handle);
        EXPECT_TRUE(window.isEnabled());
        // Closing only hides the window, which lives until the end of this block; its handle
        // becomes unknown after that.
        ui.CloseWindow(handle);
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_FALSE(ui.IsWindow(handle));
    ui.EnableWindow(handle); // a window that is gone is left alone
    EXPECT_FALSE(ui.IsWindow(0));
}

} // namespace
} // namespace bh
