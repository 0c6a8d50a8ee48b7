/*
 * Turns a task dialog request into a modal message box and reads the user's choice back from it.
 * The title becomes the main text, while the text, the further information and the list of links
 * are joined into one informative text. Buttons are kept in the order of the command links, so a
 * button's position is also the index reported in the result.
 */
#include "ui/widgets/task_dialog.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace bh {

namespace {

// Only CR LF pairs are changed; a CR standing alone stays in the text.
QString FromUtf8(const std::string& text) {
    QString result = QString::fromStdString(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

QMessageBox::Icon IconOf(TTaskDialogIcon icon) {
    switch (icon) {
    case TTaskDialogIcon::tdiInformation:
        return QMessageBox::Information;
    case TTaskDialogIcon::tdiWarning:
        return QMessageBox::Warning;
    case TTaskDialogIcon::tdiError:
        return QMessageBox::Critical;
    case TTaskDialogIcon::tdiNone:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

TTaskDialogResult ShowTaskDialog(QWidget* owner, const TTaskDialogRequest& request) {
    QMessageBox box(IconOf(request.Icon), FromUtf8(request.Caption), FromUtf8(request.Title),
                    QMessageBox::NoButton, owner);
    // Plain text keeps characters such as "<" in the title from being read as markup.
    box.setTextFormat(Qt::PlainText);
    QString informative = FromUtf8(request.Text);
    if (!request.ExpandedInformation.empty()) {
        informative += QStringLiteral("\n\n");
        if (!request.ExpandedControlText.empty())
            informative += FromUtf8(request.ExpandedControlText) + QStringLiteral(":\n");
        informative += FromUtf8(request.ExpandedInformation);
    }
    if (!request.CommandLinks.empty())
        informative += QStringLiteral("\n");
    // A link "Keep" with a note of two lines, "Leave it" and "as it is", is listed as "Keep: Leave
    // it as it is", so each link stays one paragraph.
    for (const TTaskDialogCommandLink& link : request.CommandLinks)
        informative += QStringLiteral("\n") + FromUtf8(link.Caption) + QStringLiteral(": ") +
                       FromUtf8(link.Note).replace(QLatin1Char('\n'), QLatin1Char(' '));
    box.setInformativeText(informative);
    std::vector<QPushButton*> buttons;
    for (const TTaskDialogCommandLink& link : request.CommandLinks) {
        QPushButton* button = box.addButton(FromUtf8(link.Caption), QMessageBox::AcceptRole);
        button->setToolTip(FromUtf8(link.Note));
        buttons.push_back(button);
    }
    // Escape closes the box without choosing a link.
    QPushButton* escape = box.addButton(QMessageBox::Cancel);
    escape->hide();
    box.setEscapeButton(escape);
    // Enter picks the first link unless the user moves the focus.
    if (!buttons.empty())
        box.setDefaultButton(buttons.front());
    QCheckBox* check = nullptr;
    if (!request.VerificationText.empty()) {
        // The box owns the check box, so its state has to be read before this function returns.
        check = new QCheckBox(FromUtf8(request.VerificationText), &box);
        box.setCheckBox(check);
    }
    box.exec();
    TTaskDialogResult result;
    // Escape matches none of these buttons, and CommandLink then keeps its default value.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            result.CommandLink = static_cast<int32_t>(i);
    result.VerificationChecked = check && check->isChecked();
    return result;
}

} // namespace bh
