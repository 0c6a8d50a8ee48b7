/*
 * Asks xdg-mime which desktop file handles a scheme and turns the answer into a file path, a
 * program and an icon. FindUriSchemeHandler checks the returned id before using it in a path, then
 * tries the folders from GetApplicationFolders in order. The first file that can be read settles
 * the result, even if its program cannot be found.
 */
#include "platform/uri_scheme_handler.h"

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/process_spawn.h"
#include "platform/small_file.h"
#include "platform/text.h"
#include "platform/win32_error.h"

#include <cstdlib>
#include <vector>

namespace bh {

namespace {

constexpr int64_t kMaxDesktopEntrySize = 256 * 1024;

// A desktop file id is a file name of letters, digits and "-_." ending in ".desktop".
bool IsDesktopFileId(std::string_view id) {
    // 8 is the length of ".desktop", so the bare suffix without a name is refused.
    if (id.size() <= 8 || id.substr(id.size() - 8) != ".desktop")
        return false;
    // The id comes from another program's output and is joined to a folder, so a '/' must not get
    // through.
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.'))
            return false;
    // The leading dot matters for the nested form too: "..-x.desktop" would otherwise turn into
    // "../x.desktop" in FindUriSchemeHandler.
    return id[0] != '.';
}

// The first word of an Exec value: up to a blank, or a double-quoted string
// with its backslash escapes.
std::string FirstExecWord(std::string_view exec) {
    std::string word;
    size_t i = 0;
    if (!exec.empty() && exec[0] == '"') {
        // "/opt/my app/run" in quotes, followed by %u, gives /opt/my app/run. A backslash is
        // dropped and the character after it kept, even a quote; without a closing quote the rest
        // of the value is taken.
        for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            word.push_back(exec[i]);
        }
        return word;
    }
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t')
        word.push_back(exec[i++]);
    return word;
}

} // namespace

std::vector<std::string> GetApplicationFolders() {
    std::vector<std::string> folders;
    const std::string user = GetLocalAppDataFolder();
    if (!user.empty())
        folders.push_back(JoinPath(user, "applications"));
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // A variable that is set but empty counts as unset and gets the default list.
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (size_t pos = 0; pos <= list.size();) {
        size_t end = list.find(':', pos);
        if (end == std::string::npos)
            end = list.size();
        // Empty and relative parts are skipped: "/a::b:/c" yields only the folders below /a and
        // /c.
        if (end > pos && list[pos] == '/')
            folders.push_back(JoinPath(list.substr(pos, end - pos), "applications"));
        pos = end + 1;
    }
    return folders;
}

TDesktopEntryKeys ReadDesktopEntryKeys(std::string_view text) {
    TDesktopEntryKeys keys;
    bool inEntry = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other group header switches reading off again, so the Exec of a "[Desktop Action
            // ...]" group does not replace the main one.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inEntry || equals == std::string::npos)
            continue;
        const std::string key = Trim(std::string_view(line).substr(0, equals));
        const std::string value = Trim(std::string_view(line).substr(equals + 1));
        // Keys must match exactly, so a localized "Icon[de]" is ignored. If a key is repeated, the
        // last value wins.
        if (key == "Exec")
            keys.ExecProgram = FirstExecWord(value);
        else if (key == "Icon")
            keys.Icon = value;
    }
    return keys;
}

std::optional<TUriSchemeHandler> FindUriSchemeHandler(const std::string& scheme, uint32_t timeoutMs) {
    const std::string xdgMime = FindExecutableInPath("xdg-mime");
    if (xdgMime.empty() || scheme.empty())
        return std::nullopt;
    std::string output;
    int exitCode = -1;
    if (RunProcessForOutput({xdgMime, "query", "default", "x-scheme-handler/" + scheme}, timeoutMs, output,
                            exitCode) != ERROR_SUCCESS ||
        exitCode != 0)
        return std::nullopt;
    const std::string id = Trim(output);
    // Empty output, from a scheme without a default, also ends here.
    if (!IsDesktopFileId(id))
        return std::nullopt;
    // "vendor-app.desktop" may also live at "vendor/app.desktop".
    std::string nested = id;
    // Only the first dash is replaced: "a-b-c.desktop" becomes "a/b-c.desktop". Without a dash
    // both names are the same.
    if (const size_t dash = nested.find('-'); dash != std::string::npos)
        nested[dash] = '/';
    for (const std::string& folder : GetApplicationFolders()) {
        // Both forms are tried in one folder before the next, so an earlier folder wins whichever
        // form it holds.
        for (const std::string& name : {id, nested}) {
            const std::string file = JoinPath(folder, name);
            std::string text;
            if (ReadSmallFile(file, kMaxDesktopEntrySize, text) != ERROR_SUCCESS)
                continue;
            const TDesktopEntryKeys keys = ReadDesktopEntryKeys(text);
            TUriSchemeHandler handler;
            handler.DesktopFile = file;
            handler.Icon = keys.Icon;
            // An absolute program must exist and a bare name is looked up in PATH. A relative path
            // with a slash leaves Program empty.
            if (!keys.ExecProgram.empty()) {
                if (keys.ExecProgram[0] == '/')
                    handler.Program = FileExists(keys.ExecProgram) ? keys.ExecProgram : std::string();
                else if (keys.ExecProgram.find('/') == std::string::npos)
                    handler.Program = FindExecutableInPath(keys.ExecProgram);
            }
            return handler;
        }
    }
    return std::nullopt;
}

} // namespace bh
