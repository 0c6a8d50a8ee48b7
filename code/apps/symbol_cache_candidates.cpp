/*
 * Builds an ordered list of folders in which each text appears once, with AddSymbolCacheCandidate
 * as the single way in. A Linux target contributes one fixed location. For a Windows target
 * CollectSymbolCacheCandidates takes one source after another and loops over the profiles anew for
 * most of them, so the list is grouped by source and not by profile. Symbol path strings, whether
 * from the environment or from the settings file, are first cut into folders by
 * ParseSymbolPathFolders.
 */
#include "apps/symbol_cache_candidates.h"

#include "apps/reclaimable_paths.h"
#include "platform/text.h"
#include "storage/analysis_target.h"
#include "storage/settings_file_reader.h"

#include <algorithm>

namespace bh {

namespace {

// The largest DebugDiag settings file read.
constexpr int64_t kDebugDiagSettingsLimit = 4 * 1024 * 1024;

const char* const kDebuggerArchitectures[] = {"x64", "x86", "arm64", "arm"};

// Keeps empty parts and returns at least one, so "a;;b" gives three parts and an empty text gives
// one; reading parts[0] relies on that. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find(separator, pos);
        parts.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos)
            return parts;
        pos = end + 1;
    }
}

// Runs once from left to right without looking at its own output again: "&amp;amp;" becomes
// "&amp;". Other entities stay as written.
std::string ReplaceAmpersandEntities(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, 5) == "&amp;") {
            out.push_back('&');
            i += 5;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

void AddSymbolPathCandidates(const std::string& symbolPath, const TAnalysisTarget& target,
                             const TWindowsProfile* profile, std::vector<std::string>& list) {
    for (const std::string& folder : ParseSymbolPathFolders(symbolPath))
        AddSymbolCacheCandidate(folder, target, profile, list);
}

// Needs a Windows volume, because the volume context is dereferenced; the one caller has left for
// Linux targets before this point.
void AddDebugDiagSymbolCandidates(const TAnalysisTarget& target, const TWindowsProfile& profile,
                                  std::vector<std::string>& list) {
    const TWindowsVolumeContext& windows = *target.GetWindowsVolume();
    const std::string file =
        windows.ToTreePath(JoinWindowsPath(profile.KnownFolders.Documents, "DebugDiag\\Settings.xml"));
    std::string text;
    // The empty path is tested first so that no read is tried without a tree path. A file that
    // cannot be read within the limits just adds no candidates.
    if (file.empty() ||
        !ReadSettingsFileBytes(
            file, TSettingsFileLimits{.MinimumSize = 1, .MaximumSize = kDebugDiagSettingsLimit}, {}, text))
        return;
    for (const std::string& symbolPath : ParseDebugDiagSymbolPaths(text))
        AddSymbolPathCandidates(symbolPath, target, &profile, list);
}

// Makes an unset variable look like an empty one, so callers have one case to test.
std::string Variable(const TWindowsProfile& profile, const char* name) {
    return profile.Environment.Get(name).value_or("");
}

} // namespace

std::vector<std::string> ParseSymbolPathFolders(std::string_view symbolPath) {
    std::vector<std::string> folders;
    for (std::string_view element : Split(symbolPath, ';')) {
        const std::string trimmed = Trim(element);
        if (trimmed.empty())
            continue;
        const std::vector<std::string_view> parts = Split(trimmed, '*');
        const std::string keyword = LowerCaseAscii(Trim(parts[0]));
        // The counts demand the parts that must follow the folder. "srv*C:\sym*up" splits into
        // three parts and yields C:\sym, while "srv*up" has two and yields nothing;
        // "symsrv*a.dll*C:\sym*up" has four, with the folder third. An empty folder part is kept:
        // "srv**up" yields an empty string. Each folder is copied, since the parts point into
        // `trimmed`, which lasts for one round.
        if (keyword == "cache" && parts.size() >= 2)
            folders.emplace_back(parts[1]);
        else if (keyword == "srv" && parts.size() >= 3)
            folders.emplace_back(parts[1]);
        else if (keyword == "symsrv" && parts.size() >= 4)
            folders.emplace_back(parts[2]);
    }
    return folders;
}

std::vector<std::string> ParseDebugDiagSymbolPaths(std::string_view settingsText) {
    std::vector<std::string> paths;
    if (settingsText.starts_with("\xEF\xBB\xBF"))
        settingsText.remove_prefix(3);
    while (!settingsText.empty()) {
        const size_t end = settingsText.find_first_of("\r\n");
        const std::string_view line = settingsText.substr(0, end);
        // Removes the line together with its terminator, so every round shortens the text and the
        // loop ends. CR LF leaves an empty line in between, which holds no tags and is skipped.
        settingsText.remove_prefix(end == std::string_view::npos ? settingsText.size() : end + 1);
        const size_t open = line.find("<Path>");
        const size_t close = line.find("</Path>");
        if (open == std::string_view::npos || close == std::string_view::npos || open >= close)
            continue;
        // 6 is the length of "<Path>". In "<Path>a&amp;b</Path>" the tags are at 0 and 13, so 7
        // characters from 6 are taken and become "a&b". The order test above keeps this length
        // from wrapping below zero.
        paths.push_back(ReplaceAmpersandEntities(line.substr(open + 6, close - open - 6)));
    }
    return paths;
}

void AddSymbolCacheCandidate(const std::string& path, const TAnalysisTarget& target,
                             const TWindowsProfile* profile, std::vector<std::string>& list) {
    const std::string folder = NormalizeLocalFolderPath(path, target, profile);
    // Compares the normalised text, so different spellings count as one only if normalising makes
    // them equal. The first occurrence keeps its place in the list.
    if (!folder.empty() && std::find(list.begin(), list.end(), folder) == list.end())
        list.push_back(folder);
}

std::vector<std::string> CollectSymbolCacheCandidates(const TAnalysisTarget& target) {
    std::vector<std::string> list;
    if (const TLinuxLocations* locations = target.GetLinuxLocations()) {
        AddSymbolCacheCandidate(locations->DebuggerSymbolCache, target, nullptr, list);
        return list;
    }
    // The Linux branch has returned, so the volume context is taken to exist from here on, in the
    // helpers too.
    const TWindowsVolumeContext& windows = *target.GetWindowsVolume();
    const TWindowsEnvironment& system = windows.GetSystemEnvironment();
    const auto& profiles = windows.GetProfiles();
    for (const TWindowsProfile& profile : profiles) {
        // The temporary folder as GetTempPath finds it.
        std::string temp = Variable(profile, "TMP");
        if (temp.empty())
            temp = Variable(profile, "TEMP");
        if (temp.empty())
            temp = profile.WindowsFolder;
        AddSymbolCacheCandidate(JoinWindowsPath(temp, "SymbolCache"), target, &profile, list);
    }
    // This folder comes from the system environment and belongs to no user, hence the null
    // profile.
    AddSymbolCacheCandidate(JoinWindowsPath(system.Get("ProgramData").value_or(""), "Dbg\\sym"), target,
                            nullptr, list);
    for (const TWindowsProfile& profile : profiles)
        AddSymbolCacheCandidate(JoinWindowsPath(Variable(profile, "DBGHELP_HOMEDIR"), "sym"), target,
                                &profile, list);
    for (const char* architecture : kDebuggerArchitectures)
        AddSymbolCacheCandidate(
            JoinWindowsPath(system.Get("ProgramFiles(x86)").value_or(""),
                            std::string("Windows Kits\\10\\Debuggers\\") + architecture + "\\sym"),
            target, nullptr, list);
    for (const TWindowsProfile& profile : profiles) {
        AddSymbolPathCandidates(Variable(profile, "_NT_SYMBOL_PATH"), target, &profile, list);
        AddSymbolPathCandidates(Variable(profile, "_NT_ALT_SYMBOL_PATH"), target, &profile, list);
    }
    for (const TWindowsProfile& profile : profiles)
        AddDebugDiagSymbolCandidates(target, profile, list);
    return list;
}

} // namespace bh
