#pragma once
// Auto-complete of an edit from a list of strings (its history): the edit
// offers the entries that start with what was typed, and drops the whole
// list down on request. The shell's own lists have no counterpart here; the
// file system's names are offered for the shell source.

#include "foundation/enum_set.h"

#include <QCompleter>
#include <QLineEdit>
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

class QStringListModel;

namespace bh {

enum TACOption : uint8_t {
    acAutoAppend,
    acAutoSuggest,
    acUseArrowKey,
    acSearch,
    acFilterPrefixes,
    acUseTab,
    acRtlReading,
    acWordFilter,
    acNoPrefixFiltering,
};
using TACOptions = TEnumSet<TACOption>;

enum TACSource : uint8_t { acsList, acsHistory, acsMRU, acsShell };

class TACEditWrapper {
public:
    explicit TACEditWrapper(QLineEdit* edit);
    ~TACEditWrapper();
    TACEditWrapper(const TACEditWrapper&) = delete;
    TACEditWrapper& operator=(const TACEditWrapper&) = delete;

    // The list the edit offers, newest first.
    const std::vector<std::string>& GetACStrings() const { return fStrings; }
    void SetACStrings(std::vector<std::string> strings);

    // Attaches the completion to the edit once (nothing when it is attached
    // already); called when the edit gets the focus.
    void EnsureAutocompleteHooked();
    // Drops the whole list down under the edit.
    void DropDown();

    bool GetACEnabled() const { return fACEnabled; }
    void SetACEnabled(bool value);
    TACOptions GetACOptions() const { return fACOptions; }
    void SetACOptions(TACOptions value);
    TACSource GetACSource() const { return fACSource; }
    // Another source is attached at the next EnsureAutocompleteHooked.
    void SetACSource(TACSource value);

    // The completion attached, or null.
    QCompleter* GetCompleter() const { return fAutoComplete.data(); }

private:
    void ApplyOptions();

    QPointer<QLineEdit> fWinControl;
    QStringListModel* fACList = nullptr;
    QPointer<QCompleter> fAutoComplete;
    std::vector<std::string> fStrings;
    bool fACEnabled = true;
    TACOptions fACOptions{acAutoAppend, acAutoSuggest, acUseArrowKey, acNoPrefixFiltering};
    TACSource fACSource = acsList;
    bool fHooked = false;
};

} // namespace bh
