#pragma once
// The settings store: named string options held in memory as ordered
// Name=Value entries and kept as REG_SZ values of HKEY_CURRENT_USER
// "Software\Tollerbyworks\Brenhavel"; the recently scanned folders live in its
// subkey "Recent" as values "0", "1", ... The store loads itself on first use
// and is written by Save only. Used on the UI thread only.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

inline constexpr const char* kSettingsKeyPath = "Software\\Tollerbyworks\\Brenhavel";
inline constexpr const char* kRecentSubKeyName = "Recent";

// Values of the settings key that their owners change themselves, each
// change in one registry transaction (the lifetime space savings, which
// several running instances add to): the store neither loads nor writes
// them, so a save never puts back a value another process has moved on.
inline constexpr const char* kOptionsKeptApart[] = {"LifetimeSpaceSavings", "LifetimeSpaceSavingsSince"};
bool IsOptionKeptApart(std::string_view optionName);

// The order of the Recent value names: whole numbers first, by value; then
// the other names by name (without regard to case). A strict ordering, so any
// sort is safe with it.
bool CompareRecentValueNames(const std::string& left, const std::string& right);

class TOptions {
public:
    // Loads once: on the first access when nothing loaded the store before.
    void CheckLoad();
    // Reads the registry into the store, replacing what it holds. A value that
    // is not a string raises ERegistryException "Invalid data type for 'Name'";
    // the options read before it stay.
    void Load();
    // Writes the store: the settings key's values and the Recent values are
    // replaced in one registry transaction, so a failure changes nothing and
    // another process sees the old or the new set, never a mixture. A value
    // that cannot be written raises ERegistryException "Failed to set data for 'Name'".
    void Save();

    // "" when there is no entry. Names match without regard to case.
    std::string GetOption(std::string_view optionName);
    // An empty value removes the entry; a changed entry keeps its place and
    // takes the new spelling of the name.
    void SetOption(std::string_view optionName, std::string_view value);
    std::vector<std::string> GetOptionList(std::string_view optionName);
    void SetOptionList(std::string_view optionName, const std::vector<std::string>& items);

    // Items that are not whole numbers read as 100.
    std::vector<int32_t> GetColumnPosition();
    void SetColumnPosition(const std::vector<int32_t>& value);
    std::vector<int32_t> GetColumnWidth();
    void SetColumnWidth(const std::vector<int32_t>& value);
    // "-1" and "0"; a non-zero number or "true" reads true, "false" or 0 false, anything else true.
    std::vector<bool> GetColumnVisibility();
    void SetColumnVisibility(const std::vector<bool>& value);
    // "*.*" when none is stored.
    std::string GetFileNameWildcard();
    void SetFileNameWildcard(std::string_view value);
    std::string GetFileNameExcludeWildcard();
    void SetFileNameExcludeWildcard(std::string_view value);
    // True only for the stored text "1".
    bool GetNonEmptyFoldersOnly();
    void SetNonEmptyFoldersOnly(bool value);
    std::string GetFileSearchHistory();
    void SetFileSearchHistory(std::string_view value);
    std::string GetFileSearchTextHistory();
    void SetFileSearchTextHistory(std::string_view value);

    // The recently scanned folders; users change the list directly and Save keeps it.
    std::vector<std::string>& RecentFiles() { return fRecentFiles; }

private:
    std::vector<int32_t> GetIntegerList(std::string_view optionName);
    void SetIntegerList(std::string_view optionName, const std::vector<int32_t>& value);
    // Sets an entry without loading first.
    void SetEntry(std::string_view name, std::string_view value);

    bool fInitialized = false;
    // "Name=Value" entries.
    std::vector<std::string> fAllOptions;
    std::vector<std::string> fRecentFiles;
};

// The process-wide store, made empty and unloaded on the first call.
TOptions& GetOptions();

} // namespace bh
