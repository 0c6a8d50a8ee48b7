/*
 * Matches an application record with fixed rules on its name, package family or publisher and
 * derives related folders from the match. GetKnownUserDataFolders just composes Windows texts
 * without looking at the disk; AddKnownUserDataFolders runs it for one profile or for all and lets
 * the volume accept or refuse each candidate before the record's path lists change. The
 * shared-data and install-location functions likewise return untested texts, so their callers
 * decide whether such a folder exists.
 */
#include "apps/known_app_data.h"

#include "apps/installed_app_builder.h"
#include "apps/installed_app_paths.h"
#include "apps/installed_app_volume.h"
#include "foundation/diagnostic_log.h"
#include "platform/text.h"
#include "storage/windows_environment.h"
#include "storage/windows_volume_context.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace bh {

namespace {

bool StartsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && SameTextAscii(text.substr(text.size() - suffix.size()), suffix);
}

// The whole text must be a number, so "3x" is refused, yet value may already hold 3 by then; use
// it only after True.
bool ParseInteger(std::string_view text, int32_t& value) {
    const std::string trimmed = Trim(text);
    if (trimmed.empty())
        return false;
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    // from_chars accepts a leading minus but no plus, so the plus is skipped by hand.
    if (*first == '+')
        ++first;
    auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

std::string WithoutTrailingDelimiters(std::string text) {
    while (!text.empty() && (text.back() == '\\' || text.back() == '/'))
        text.pop_back();
    return text;
}

// The last name of a Windows or tree path, and the path without it.
std::string_view LastName(std::string_view path, std::string_view& parent) {
    // Without a delimiter the parent becomes empty, so a further call on it yields an empty name
    // and the caller's comparison fails.
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos) {
        parent = {};
        return path;
    }
    parent = path.substr(0, cut);
    return path.substr(cut + 1);
}

} // namespace

// "Python 3.12.1 (64-bit)" matches. "Python Launcher" has no second blank, and "Python 3.12.1 Core
// Interpreter (64-bit)" continues with "C" instead of "(" after the version, so neither does.
bool IsPythonDisplayName(std::string_view name) {
    if (!StartsWithText(name, "Python "))
        return false;
    std::string_view rest = name.substr(7);
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos)
        return false;
    rest = rest.substr(blank + 1);
    return !rest.empty() && rest.front() == '(' && EndsWithText(rest, "-bit)");
}

std::vector<std::string> GetKnownUserDataFolders(const TInstalledAppInfo& app, const std::string& appData,
                                                 const std::string& localAppData) {
    const std::string& name = app.DisplayName;
    auto is = [&](const char* text) { return SameTextAscii(name, text); };
    auto starts = [&](const char* text) { return StartsWithText(name, text); };
    // Holds pointers to the two base parameters, so that an empty base can be recognised below,
    // after the rule has been chosen.
    std::vector<std::pair<const std::string*, const char*>> folders;
    // The first match wins, so a longer prefix must stand before a shorter one it contains: with
    // the two Visual Studio Code rules swapped, an Insiders installation would be given the "Code"
    // folder. A name that matches no rule leaves the list empty.
    if (SameTextAscii(app.PackageFamilyName, "Claude_pzs8sxrjxfjjc") || is("Claude"))
        folders = {{&appData, "Claude"}};
    else if (starts("Microsoft Visual Studio Code Insiders"))
        folders = {{&appData, "Code - Insiders"}};
    else if (starts("Microsoft Visual Studio Code"))
        folders = {{&appData, "Code"}};
    else if (is("Slack"))
        folders = {{&appData, "Slack"}};
    else if (starts("Postman Enterprise"))
        folders = {{&appData, "PostmanEnterprise"}};
    else if (is("Postman") || starts("Postman x64 ") || starts("Postman x86 ") || starts("Postman arm64 "))
        folders = {{&appData, "Postman"}};
    else if (starts("Zoom Workplace"))
        folders = {{&appData, "Zoom"}};
    else if (starts("Antigravity"))
        folders = {{&appData, "Antigravity"}};
    else if (starts("Qoder"))
        folders = {{&appData, "Qoder"}};
    else if (starts("Mozilla Firefox"))
        folders = {{&appData, "Mozilla\\Firefox"}, {&localAppData, "Mozilla\\Firefox"}};
    else if (starts("Cursor"))
        folders = {{&appData, "Cursor"}};
    else if (is("Node.js"))
        folders = {{&appData, "npm"}};
    else if (IsPythonDisplayName(name))
        folders = {{&appData, "Python"}};
    std::vector<std::string> result;
    for (const auto& [base, relative] : folders)
        if (!base->empty())
            result.push_back(WithoutTrailingDelimiters(*base) + "\\" + relative);
    // unique removes neighbours alone, so the sort has to come first. Duplicates arise when a rule
    // uses both bases and these are the same folder.
    std::sort(result.begin(), result.end(), [](const std::string& a, const std::string& b) {
        return CompareNames(a, b, TNameComparison::CaseInsensitive) < 0;
    });
    result.erase(std::unique(result.begin(), result.end(),
                             [](const std::string& a, const std::string& b) { return SameTextAscii(a, b); }),
                 result.end());
    return result;
}

void AddKnownUserDataFolders(TInstalledAppInfo& app, const TInstalledAppVolume& volume,
                             const TWindowsProfile* profile) {
    const TWindowsVolumeContext* windows = volume.GetWindows();
    if (!windows)
        return;
    const TNameComparison rule = volume.GetRule();
    auto addFor = [&](const TWindowsProfile& p) {
        for (const std::string& candidate :
             GetKnownUserDataFolders(app, p.KnownFolders.AppData, p.KnownFolders.LocalAppData)) {
            std::string folder;
            // The candidate is a Windows text; the tests fill folder with its tree path, and that
            // is what the record stores.
            if (!volume.TryGetLocalFolder(candidate, folder) || !volume.IsAttributableFolder(folder))
                continue;
            AddUniquePath(app.UserDataPaths, folder, rule);
            // Size folders inside the new one go before it is added, because SizePaths must hold
            // no folder inside another, or its bytes would count twice. With "Claude/logs" listed,
            // adding "Claude" drops the former. RefreshPaths has no such rule and is just
            // extended.
            RemovePathsInside(app.SizePaths, folder, rule);
            AddUniquePath(app.SizePaths, folder, rule);
            AddUniquePath(app.RefreshPaths, folder, rule);
            LogDiagnostic(
                "InstalledAppRelatedData",
                fmt::format("Application=\"{}\"; Path=\"{}\"; Role=\"User data\"", app.DisplayName, folder));
        }
    };
    if (profile) {
        addFor(*profile);
        return;
    }
    for (const TWindowsProfile& p : windows->GetProfiles())
        addFor(p);
}

std::string GetPublicDocumentsFolder(const TInstalledAppVolume& volume) {
    const TWindowsVolumeContext* windows = volume.GetWindows();
    if (!windows)
        return {};
    return JoinWindowsPath(windows->GetSystemEnvironment().Get("PUBLIC").value_or(""), "Documents");
}

std::string GetEmbarcaderoSharedDataFolder(std::string_view publisher, std::string_view location,
                                           std::string_view publicDocuments) {
    if (!StartsWithText(Trim(publisher), "embarcadero") || location.empty() || publicDocuments.empty())
        return {};
    // The names taken below are views into this string, so it must live until the result is built.
    // Without the stripping, a location ending in a backslash would give an empty version.
    const std::string trimmed = WithoutTrailingDelimiters(std::string(location));
    std::string_view parent, grandparent, rest;
    // Reads the location from its end: C:\Program Files (x86)\Embarcadero\Studio\23.0 gives
    // "23.0", "Studio" and "Embarcadero", and with C:\Users\Public\Documents the result is
    // C:\Users\Public\Documents\Embarcadero\Studio\23.0.
    const std::string_view version = LastName(trimmed, parent);
    const std::string_view studio = LastName(parent, grandparent);
    const std::string_view embarcadero = LastName(grandparent, rest);
    if (version.empty() || !SameTextAscii(studio, "Studio") || !SameTextAscii(embarcadero, "Embarcadero"))
        return {};
    return WithoutTrailingDelimiters(std::string(publicDocuments)) + "\\Embarcadero\\Studio\\" +
           std::string(version);
}

void ParseDisplayIcon(const TInstalledAppVolume& volume, std::string_view value,
                      const TWindowsProfile* profile, std::string& iconPath, int32_t& iconIndex) {
    // Both results are reset first, so an empty value or an unclosed quote yields an empty path
    // and index 0.
    iconPath.clear();
    iconIndex = 0;
    const std::string t = Trim(volume.ExpandEnvironmentValue(value, profile));
    if (t.empty())
        return;
    if (t.front() == '"') {
        const size_t close = t.find('"', 1);
        if (close == std::string::npos)
            return;
        iconPath = t.substr(1, close - 1);
        std::string rest = Trim(std::string_view(t).substr(close + 1));
        if (!rest.empty() && rest.front() == ',')
            rest.erase(0, 1);
        // After a quoted path, a missing or unreadable index leaves 0 and the path is kept.
        int32_t index = 0;
        if (ParseInteger(rest, index))
            iconIndex = index;
    } else {
        // The last comma separates an index only if an integer follows. C:\App\a.exe,-101 gives
        // the index -101, while C:\Foo, Inc\app.ico keeps its comma and stays whole.
        const size_t comma = t.rfind(',');
        int32_t index = 0;
        if (comma == std::string::npos) {
            iconPath = t;
        } else if (ParseInteger(std::string_view(t).substr(comma + 1), index)) {
            iconPath = t.substr(0, comma);
            iconIndex = index;
        } else {
            iconPath = t;
        }
    }
    // Trimmed last, as blanks may stand before the comma or inside the quotes.
    iconPath = WithoutTrailingDelimiters(Trim(iconPath));
}

std::string GuessKnownInstallLocation(std::string_view displayName, std::string_view programFiles) {
    // The name must match in full, ignoring case. The result is a guess that has not been tested
    // against the disk.
    if (SameTextAscii(displayName, "Node.js") && !programFiles.empty())
        return WithoutTrailingDelimiters(std::string(programFiles)) + "\\nodejs";
    return {};
}

} // namespace bh
