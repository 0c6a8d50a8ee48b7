/*
 * Builds a QCompleter for the chosen source on first demand and puts it on a line edit. The
 * options and the enabled flag are kept here and pushed into the completer by ApplyOptions, so
 * they can be set before one exists. A change of source discards the completer, and the next
 * EnsureAutocompleteHooked builds another.
 */
#include "ui/widgets/auto_complete_edit.h"

#include <QCompleter>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QStringListModel>

namespace bh {

TACEditWrapper::TACEditWrapper(QLineEdit* edit) : fWinControl(edit), fACList(new QStringListModel) {}

TACEditWrapper::~TACEditWrapper() {
    // Takes only this wrapper's own completer off the edit, and deletes it before the list model
    // it reads. If it went with the edit already, the QPointer is null and the delete does
    // nothing.
    if (fWinControl && fWinControl->completer() == fAutoComplete)
        fWinControl->setCompleter(nullptr);
    delete fAutoComplete.data();
    delete fACList;
}

void TACEditWrapper::SetACStrings(std::vector<std::string> strings) {
    fStrings = std::move(strings);
    QStringList list;
    for (const std::string& entry : fStrings)
        list << QString::fromStdString(entry);
    // A completer for acsList reads this same model, so new strings show without hooking again.
    fACList->setStringList(list);
}

void TACEditWrapper::EnsureAutocompleteHooked() {
    if (!fWinControl || fHooked)
        return;
    // Set before the source is looked at: one that attaches nothing is not tried again until
    // SetACSource clears the flag.
    fHooked = true;
    QCompleter* completer = nullptr;
    switch (fACSource) {
    case acsList:
        completer = new QCompleter(fACList, fWinControl);
        break;
    case acsShell: {
        auto* files = new QFileSystemModel(fWinControl);
        files->setRootPath(QStringLiteral("/"));
        completer = new QCompleter(files, fWinControl);
        break;
    }
    case acsHistory:
    case acsMRU:
        // The shell's history and recently used lists have no counterpart.
        return;
    }
    delete fAutoComplete.data();
    fAutoComplete = completer;
    fAutoComplete->setCaseSensitivity(Qt::CaseInsensitive);
    ApplyOptions();
}

// With neither acAutoAppend nor acAutoSuggest set, the popup is used as well.
void TACEditWrapper::ApplyOptions() {
    if (!fAutoComplete || !fWinControl)
        return;
    // Suggesting is a list under the edit; appending alone completes in place.
    fAutoComplete->setCompletionMode(fACOptions.Contains(acAutoSuggest) || !fACOptions.Contains(acAutoAppend)
                                         ? QCompleter::PopupCompletion
                                         : QCompleter::InlineCompletion);
    fAutoComplete->setFilterMode(fACOptions.Contains(acWordFilter) ? Qt::MatchContains : Qt::MatchStartsWith);
    fWinControl->setCompleter(fACEnabled ? fAutoComplete.data() : nullptr);
}

void TACEditWrapper::DropDown() {
    EnsureAutocompleteHooked();
    if (!fAutoComplete || !fACEnabled)
        return;
    // An empty prefix matches every entry, whatever the edit holds.
    fAutoComplete->setCompletionPrefix(QString());
    fAutoComplete->complete();
}

void TACEditWrapper::SetACEnabled(bool value) {
    fACEnabled = value;
    ApplyOptions();
}

void TACEditWrapper::SetACOptions(TACOptions value) {
    fACOptions = value;
    ApplyOptions();
}

void TACEditWrapper::SetACSource(TACSource value) {
    if (value == fACSource)
        return;
    fACSource = value;
    if (fWinControl && fWinControl->completer() == fAutoComplete)
        fWinControl->setCompleter(nullptr);
    delete fAutoComplete.data();
    fHooked = false;
}

} // namespace bh
