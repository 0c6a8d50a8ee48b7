/*
 * Keeps settings in memory as text entries and exchanges them with the registry in whole sets.
 * Accessors load the store on first use and then work on memory alone; the typed ones convert to
 * and from text and pass through GetOption and SetOption. Load reads both keys in one read
 * transaction, and Save replaces their values in one write transaction, so changes reach the
 * registry just when Save is called. Names in the kept-apart list are skipped in both directions.
 */
#include "foundation/options.h"

#include "foundation/comma_text.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace bh {

namespace {

// An optional sign and decimal digits, within int64.
std::optional<int64_t> ParseWholeNumber(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    uint64_t magnitude = 0;
    // The negative side reaches one further, as int64 runs from -9223372036854775808 to
    // 9223372036854775807.
    const uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    // Subtracting in unsigned arithmetic lets a magnitude of 9223372036854775808 become the int64
    // minimum, which negating a signed value could not produce without overflow.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::string_view NameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

std::string ValueText(const TRegValue& value) {
    if (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + value.Name + "'");
    // String data may carry its terminating null, or more after it, so the text ends at the first
    // one; without a null the whole data is taken.
    return value.Data.substr(0, value.Data.find('\0'));
}

using TNamedValues = std::vector<std::pair<std::string, std::string>>;

// Replaces every value of the key by the given ones, in their order; the
// values kept apart stay as they are.
DWORD ReplaceValues(TRegistryKey& key, const TNamedValues& values, std::string& failedName) {
    // Names are gathered before the first deletion, so that deleting cannot disturb the
    // enumeration. A returned error makes the caller's transaction fail, and failedName is filled
    // just for a failed deletion or write, which the choice of message in Save depends on.
    std::vector<std::string> old;
    if (DWORD e = key.EnumValueNames(old))
        return e;
    for (const auto& name : old) {
        if (IsOptionKeptApart(name))
            continue;
        if (DWORD e = key.DeleteValue(name)) {
            failedName = name;
            return e;
        }
    }
    for (const auto& [name, text] : values) {
        // SetOption accepts these names, so they are filtered here as well.
        if (IsOptionKeptApart(name))
            continue;
        if (DWORD e = key.SetString(name, text)) {
            failedName = name;
            return e;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace

bool IsOptionKeptApart(std::string_view optionName) {
    for (const char* name : kOptionsKeptApart)
        if (SameTextAscii(name, optionName))
            return true;
    return false;
}

bool CompareRecentValueNames(const std::string& left, const std::string& right) {
    auto a = ParseWholeNumber(left);
    auto b = ParseWholeNumber(right);
    // Value decides, so "2" comes before "10", where text order would reverse them. Equal values
    // such as "1" and "01" fall to CompareStr, so that different spellings are still ordered.
    if (a && b) {
        if (*a != *b)
            return *a < *b;
        return CompareStr(left, right) < 0; // "1" and "01"
    }
    if (a || b)
        return a.has_value();
    int byText = CompareText(left, right);
    return byText != 0 ? byText < 0 : CompareStr(left, right) < 0;
}

void TOptions::CheckLoad() {
    if (!fInitialized)
        Load();
}

void TOptions::Load() {
    // Set before anything can fail, so that CheckLoad does not repeat a load that returned early
    // or raised.
    fInitialized = true;
    fRecentFiles.clear();
    TRegistryKey settings, recent;
    if (TRegistryKey::Create(HKEY_CURRENT_USER, kSettingsKeyPath, settings) != ERROR_SUCCESS)
        return;
    settings.CreateSubKey(kRecentSubKeyName, recent);
    // One read transaction: both keys as one save left them.
    std::vector<TRegValue> values, recentValues;
    // The values are only copied out here and applied afterwards, so a failed read leaves the
    // options in memory as they were; the recent list has already been cleared.
    DWORD read = settings.Transact(TRegTransaction::Read, [&]() -> DWORD {
        if (DWORD e = settings.EnumValues(values))
            return e;
        return recent.IsOpen() ? recent.EnumValues(recentValues) : ERROR_SUCCESS;
    });
    if (read != ERROR_SUCCESS)
        return;

    fAllOptions.clear();
    for (const auto& value : values) {
        // Tested before ValueText, so a kept-apart value that is not a string does not make the
        // load fail.
        if (IsOptionKeptApart(value.Name))
            continue;
        std::string text = ValueText(value);
        if (!text.empty())
            SetEntry(value.Name, text);
    }

    std::sort(recentValues.begin(), recentValues.end(),
              [](const TRegValue& a, const TRegValue& b) { return CompareRecentValueNames(a.Name, b.Name); });
    for (const auto& value : recentValues) {
        std::string path = ValueText(value);
        bool known = std::any_of(fRecentFiles.begin(), fRecentFiles.end(),
                                 [&](const std::string& p) { return SameText(p, path); });
        if (!known)
            fRecentFiles.push_back(std::move(path));
    }
}

void TOptions::Save() {
    // ReplaceValues deletes whatever the store does not hold, so saving before a load would wipe
    // the stored settings.
    CheckLoad();
    TRegistryKey settings, recent;
    if (TRegistryKey::Create(HKEY_CURRENT_USER, kSettingsKeyPath, settings) != ERROR_SUCCESS)
        return;
    settings.CreateSubKey(kRecentSubKeyName, recent);

    TNamedValues options, recentFiles;
    for (const auto& entry : fAllOptions) {
        // The split is at the first equals sign, so a value may contain more of them: "a=b=c"
        // gives the name "a" and the value "b=c".
        size_t equals = entry.find('=');
        if (equals != std::string::npos)
            options.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    // Numbered afresh from 0 in list order; values left over from a longer earlier list go with
    // the deletions in ReplaceValues.
    for (size_t i = 0; i < fRecentFiles.size(); ++i)
        recentFiles.emplace_back(std::to_string(i), fRecentFiles[i]);

    std::string failedName;
    DWORD written = settings.Transact(TRegTransaction::Write, [&]() -> DWORD {
        if (DWORD e = ReplaceValues(settings, options, failedName))
            return e;
        return recent.IsOpen() ? ReplaceValues(recent, recentFiles, failedName) : ERROR_SUCCESS;
    });
    if (written == ERROR_SUCCESS)
        return;
    // No name means the failure lay outside a single value: in listing the names or in the
    // transaction itself.
    if (failedName.empty())
        throw ERegistryException("Failed to write the settings: " + SysErrorMessage(written));
    throw ERegistryException("Failed to set data for '" + failedName + "'");
}

void TOptions::SetEntry(std::string_view name, std::string_view value) {
    auto it = std::find_if(fAllOptions.begin(), fAllOptions.end(),
                           [&](const std::string& entry) { return SameText(NameOf(entry), name); });
    // An empty value is not stored, so an absent entry and an empty one are the same to callers;
    // clearing an unknown name does nothing.
    if (value.empty()) {
        if (it != fAllOptions.end())
            fAllOptions.erase(it);
        return;
    }
    std::string entry = std::string(name) + "=" + std::string(value);
    if (it != fAllOptions.end())
        *it = std::move(entry);
    else
        fAllOptions.push_back(std::move(entry));
}

std::string TOptions::GetOption(std::string_view optionName) {
    CheckLoad();
    for (const auto& entry : fAllOptions)
        if (SameText(NameOf(entry), optionName))
            return entry.substr(entry.find('=') + 1);
    return {};
}

void TOptions::SetOption(std::string_view optionName, std::string_view value) {
    CheckLoad();
    SetEntry(optionName, value);
}

std::vector<std::string> TOptions::GetOptionList(std::string_view optionName) {
    return DecodeCommaText(GetOption(optionName));
}

void TOptions::SetOptionList(std::string_view optionName, const std::vector<std::string>& items) {
    SetOption(optionName, EncodeCommaText(items));
}

std::vector<int32_t> TOptions::GetIntegerList(std::string_view optionName) {
    std::vector<int32_t> out;
    for (const auto& item : GetOptionList(optionName)) {
        auto number = ParseWholeNumber(item);
        bool fits = number && *number >= std::numeric_limits<int32_t>::min() &&
                    *number <= std::numeric_limits<int32_t>::max();
        out.push_back(fits ? static_cast<int32_t>(*number) : 100);
    }
    return out;
}

void TOptions::SetIntegerList(std::string_view optionName, const std::vector<int32_t>& value) {
    std::vector<std::string> items;
    for (int32_t v : value)
        items.push_back(std::to_string(v));
    SetOptionList(optionName, items);
}

std::vector<int32_t> TOptions::GetColumnPosition() {
    return GetIntegerList("ColumnPosition");
}
void TOptions::SetColumnPosition(const std::vector<int32_t>& value) {
    SetIntegerList("ColumnPosition", value);
}
std::vector<int32_t> TOptions::GetColumnWidth() {
    return GetIntegerList("ColumnWidth");
}
void TOptions::SetColumnWidth(const std::vector<int32_t>& value) {
    SetIntegerList("ColumnWidth", value);
}

std::vector<bool> TOptions::GetColumnVisibility() {
    std::vector<bool> out;
    for (const auto& item : GetOptionList("ColumnVisibility")) {
        if (auto number = ParseWholeNumber(item))
            out.push_back(*number != 0);
        else
            out.push_back(!SameTextAscii(item, "false"));
    }
    return out;
}

void TOptions::SetColumnVisibility(const std::vector<bool>& value) {
    std::vector<std::string> items;
    for (bool v : value)
        items.push_back(v ? "-1" : "0");
    SetOptionList("ColumnVisibility", items);
}

std::string TOptions::GetFileNameWildcard() {
    std::string value = GetOption("FileNameWildcard");
    // Setting an empty wildcard removes the entry, so this default then returns.
    return value.empty() ? "*.*" : value;
}
void TOptions::SetFileNameWildcard(std::string_view value) {
    SetOption("FileNameWildcard", value);
}
std::string TOptions::GetFileNameExcludeWildcard() {
    return GetOption("FileNameExcludeWildcard");
}
void TOptions::SetFileNameExcludeWildcard(std::string_view value) {
    SetOption("FileNameExcludeWildcard", value);
}
bool TOptions::GetNonEmptyFoldersOnly() {
    return GetOption("NonEmptyFoldersOnly") == "1";
}
void TOptions::SetNonEmptyFoldersOnly(bool value) {
    SetOption("NonEmptyFoldersOnly", value ? "1" : "0");
}
std::string TOptions::GetFileSearchHistory() {
    return GetOption("FileSearchHistory");
}
void TOptions::SetFileSearchHistory(std::string_view value) {
    SetOption("FileSearchHistory", value);
}
std::string TOptions::GetFileSearchTextHistory() {
    return GetOption("FileSearchTextHistory");
}
void TOptions::SetFileSearchTextHistory(std::string_view value) {
    SetOption("FileSearchTextHistory", value);
}

TOptions& GetOptions() {
    // Construction does not touch the registry, and destruction saves nothing: changes without a
    // Save are lost at exit.
    static TOptions options;
    return options;
}

} // namespace bh
