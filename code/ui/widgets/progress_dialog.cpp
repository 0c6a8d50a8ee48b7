/*
 * Keeps the texts and numbers of a progress window and shows them while one is open. Setters store
 * their value first and pass it on only if fWindow is set, so they work without a window too.
 * Execute builds a new window from the stored title, lines and cancel text, and Stop, also run by
 * the destructor, deletes it.
 */
#include "ui/widgets/progress_dialog.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <QWidget>

namespace bh {

namespace {

// Runs before the QObject base takes the owner as its parent. Null is allowed; an owner that is
// not a widget throws.
QObject* CheckedOwner(QObject* owner) {
    if (owner && !owner->isWidgetType())
        throw Exception(std::string("Error: Component must be owned by TForm or descendent of TForm ") +
                        owner->metaObject()->className());
    return owner;
}

// The lines name files and folders: a name's line breaks and tabs show as symbols.
QString ToQString(const std::string& text) {
    return QString::fromStdString(ToDisplayName(text));
}

} // namespace

TProgressDialog::TProgressDialog(QObject* owner) : QObject(CheckedOwner(owner)) {}

TProgressDialog::~TProgressDialog() {
    Stop();
}

void TProgressDialog::SetTitle(const std::string& title) {
    fTitle = title;
    if (fWindow)
        fWindow->setWindowTitle(ToQString(title));
}

void TProgressDialog::SetTextCancel(const std::string& text) {
    fCancelMsg = text;
    if (fWindow)
        fWindow->SetCancelMsg(ToQString(text));
}

void TProgressDialog::SetMax(uint32_t value) {
    fMax = value;
    if (fWindow)
        fWindow->SetProgress(fPosition, fMax);
}

void TProgressDialog::SetPosition(uint32_t value) {
    fPosition = value;
    if (fWindow)
        fWindow->SetProgress(fPosition, fMax);
}

void TProgressDialog::PassLine(int line) {
    if (fWindow && !(line == 3 && fAutoCalcFooter))
        fWindow->SetLine(line, ToQString(fLines[line - 1]), fCompact[line - 1]);
}

void TProgressDialog::SetLine1(const std::string& text, bool compact) {
    fLines[0] = text;
    fCompact[0] = compact;
    PassLine(1);
}

void TProgressDialog::SetLine2(const std::string& text, bool compact) {
    fLines[1] = text;
    fCompact[1] = compact;
    PassLine(2);
}

void TProgressDialog::SetFooter(const std::string& text, bool compact) {
    fLines[2] = text;
    fCompact[2] = compact;
    PassLine(3);
}

bool TProgressDialog::GetCancelled() const {
    // No window counts as cancelled, so this is true before Execute and after Stop.
    return !fWindow || fWindow->HasUserCancelled();
}

void TProgressDialog::Execute(QWidget* parent) {
    // A repeated Execute replaces the window, so there is at most one.
    Stop();
    fParent = parent;
    fWindow = new TProgressWindow(parent);
    fWindow->setWindowTitle(ToQString(fTitle));
    fWindow->SetAnimation(fCommonAVI);
    for (int line = 1; line <= 3; ++line)
        PassLine(line);
    fWindow->SetCancelMsg(ToQString(fCancelMsg));
    fWindow->setWindowModality(fModal ? Qt::WindowModal : Qt::NonModal);
    fWindow->PlaceOver(parent);
    fWindow->show();
}

void TProgressDialog::Execute() {
    // Without an owner the cast gives null and the window has no parent.
    Execute(qobject_cast<QWidget*>(parent()));
}

void TProgressDialog::Stop() {
    if (!fWindow)
        return;
    TProgressWindow* window = fWindow;
    // Cleared before hiding and deleting, so a call arriving meanwhile finds no window and cannot
    // delete it twice.
    fWindow = nullptr;
    window->hide();
    delete window;
}

} // namespace bh
