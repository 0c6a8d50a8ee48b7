/*
 * Turns message box requests into QMessageBox calls and acts on windows named by handles.
 * ShowOwnedMessageBox fills in a request and gives it to the installed interaction;
 * TQtUserInteraction::ShowMessageBox builds the box and maps the clicked button back to a result.
 * Handles are resolved by WidgetOf at each use, so an action on a window that has gone does
 * nothing. As it works on widgets, the code belongs on the GUI thread.
 */
#include "ui/widgets/qt_user_interaction.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace bh {

QWidget* WidgetOf(TWindowHandle window) {
    if (window == 0)
        return nullptr;
    // The number is only compared with the addresses of existing widgets and never turned back
    // into a pointer, so a handle kept past its widget's end is not dereferenced.
    for (QWidget* widget : QApplication::allWidgets())
        if (reinterpret_cast<TWindowHandle>(widget) == window)
            return widget;
    return nullptr;
}

namespace {

QMessageBox::Icon IconOf(TMessageBoxIcon icon) {
    switch (icon) {
    case mbiInformation:
        return QMessageBox::Information;
    case mbiWarning:
        return QMessageBox::Warning;
    case mbiError:
        return QMessageBox::Critical;
    case mbiQuestion:
        return QMessageBox::Question;
    case mbiNone:
        break;
    }
    return QMessageBox::NoIcon;
}

QString TextOf(const std::string& text) {
    QString result = QString::fromStdString(text);
    // Each CR LF pair becomes one line break; a lone LF stays as it is.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

} // namespace

TWindowHandle WindowHandleOf(QWidget* widget) {
    return reinterpret_cast<TWindowHandle>(widget);
}

TDialogResult ShowOwnedMessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                                  TMessageBoxIcon icon, TMessageBoxButtons buttons) {
    TMessageBoxRequest request;
    request.Owner = WindowHandleOf(owner);
    request.Caption = caption;
    request.Text = text;
    request.Icon = icon;
    request.Buttons = buttons;
    // This is also the answer when no interaction is installed: an OK/Cancel question then counts
    // as accepted, a Yes/No question as refused.
    request.DefaultButton = buttons == mbbYesNo ? idNo : idOk;
    IUserInteractionPtr interaction = GetUserInteraction();
    return interaction ? interaction->ShowMessageBox(request) : request.DefaultButton;
}

TDialogResult TQtUserInteraction::ShowMessageBox(const TMessageBoxRequest& request) {
    QMessageBox box(IconOf(request.Icon), QString::fromStdString(request.Caption), TextOf(request.Text),
                    QMessageBox::NoButton, WidgetOf(request.Owner));
    struct TChoice {
        QAbstractButton* Button;
        TDialogResult Result;
    };
    std::vector<TChoice> choices;
    auto add = [&](QMessageBox::StandardButton button, TDialogResult result) {
        choices.push_back({box.addButton(button), result});
        // When the request's default matches none of the buttons added, the choice is left to
        // QMessageBox.
        if (result == request.DefaultButton)
            box.setDefaultButton(static_cast<QPushButton*>(choices.back().Button));
    };
    // A box closed without a choice answers Cancel, or No when it has none.
    switch (request.Buttons) {
    case mbbOk:
        add(QMessageBox::Ok, idOk);
        // The indexes follow the order of the add calls: with two buttons, choices[1] is the
        // refusing one, so Escape in a Yes/No box gives idNo.
        box.setEscapeButton(choices[0].Button);
        break;
    case mbbOkCancel:
        add(QMessageBox::Ok, idOk);
        add(QMessageBox::Cancel, idCancel);
        box.setEscapeButton(choices[1].Button);
        break;
    case mbbYesNo:
        add(QMessageBox::Yes, idYes);
        add(QMessageBox::No, idNo);
        box.setEscapeButton(choices[1].Button);
        break;
    }
    // Runs a nested event loop, so other events are handled before this returns.
    box.exec();
    for (const TChoice& choice : choices)
        if (box.clickedButton() == choice.Button)
            return choice.Result;
    // Reached when no listed button was clicked; the answers equal those of the escape buttons
    // above.
    return request.Buttons == mbbYesNo ? idNo : (request.Buttons == mbbOk ? idOk : idCancel);
}

bool TQtUserInteraction::IsWindow(TWindowHandle window) {
    return WidgetOf(window) != nullptr;
}

void TQtUserInteraction::DisableWindow(TWindowHandle window) {
    if (QWidget* widget = WidgetOf(window))
        widget->setEnabled(false);
}

void TQtUserInteraction::EnableWindow(TWindowHandle window) {
    if (QWidget* widget = WidgetOf(window))
        widget->setEnabled(true);
}

void TQtUserInteraction::CloseWindow(TWindowHandle window) {
    // close() asks the widget first, and its close event may refuse.
    if (QWidget* widget = WidgetOf(window))
        widget->close();
}

} // namespace bh
