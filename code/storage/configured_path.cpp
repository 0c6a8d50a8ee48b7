/*
 * Converts a path as written in a settings file into a path of the scan tree, and tells whether a
 * tree path lies on a local drive. NormalizeConfiguredPath trims and unquotes the value, then
 * takes the Linux or the Windows route according to the context's target. Both routes resolve "~",
 * expand variables, join a relative value to the base folder and tidy the result, in that order.
 * The context supplies the variable lookup and the mapping of Windows drive paths; an empty result
 * means that there is no usable path.
 */
#include "storage/configured_path.h"

#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/mount_table.h"
#include "platform/volume_info.h"

#include <optional>

namespace bh {

namespace {

bool IsVariableStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsVariableChar(char c) {
    return IsVariableStart(c) || (c >= '0' && c <= '9');
}

// Without a lookup function, every variable counts as not set.
std::optional<std::string> Lookup(const TSettingsReadContext& context, const std::string& name) {
    return context.LookupEnvironment ? context.LookupEnvironment(name) : std::nullopt;
}

// "$NAME" and "${NAME}"; anything that is not a set variable stays as written.
std::string ExpandUnixVariables(const std::string& text, const TSettingsReadContext& context) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '$' || i + 1 >= text.size()) {
            out.push_back(text[i++]);
            continue;
        }
        // For "${HOME}/x" the name runs from 2 to 6 and reading resumes at 7. When the closing
        // brace is missing, nameEnd stays 0 and no lookup takes place.
        size_t nameStart = i + 1, nameEnd = 0, next = 0;
        if (text[nameStart] == '{') {
            size_t close = text.find('}', nameStart + 1);
            if (close != std::string::npos) {
                nameStart += 1;
                nameEnd = close;
                next = close + 1;
            }
        } else {
            nameEnd = nameStart;
            while (nameEnd < text.size() && IsVariableChar(text[nameEnd]))
                ++nameEnd;
            next = nameEnd;
        }
        std::optional<std::string> value;
        if (nameEnd > nameStart && IsVariableStart(text[nameStart])) {
            std::string name = text.substr(nameStart, nameEnd - nameStart);
            bool valid = true;
            // Needed for the braced form, which can enclose other characters, as in "${A-B}".
            for (char c : name)
                valid = valid && IsVariableChar(c);
            if (valid)
                value = Lookup(context, name);
        }
        // A variable set to an empty string is replaced by nothing. Without a value only the "$"
        // is copied and reading goes on at the next character, so in "${A-$B}" the inner "$B" is
        // still expanded.
        if (value) {
            out += *value;
            i = next;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// "%NAME%" as Windows expands it: an unknown name stays with its percent signs.
std::string ExpandWindowsVariables(const std::string& text, const TSettingsReadContext& context) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out.push_back(text[i++]);
            continue;
        }
        std::optional<std::string> value;
        // "%%" holds no name and is copied unchanged.
        if (close > i + 1)
            value = Lookup(context, text.substr(i + 1, close - i - 1));
        if (value)
            out += *value;
        else
            out.append(text, i, close - i + 1);
        // Reading resumes after the closing sign even for an unknown name, so that sign cannot
        // open another: in "%A%B%" with A unknown, B is not looked up.
        i = close + 1;
    }
    return out;
}

bool HasDrivePart(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// A base or home folder is a tree path when it starts with "/", else a
// Windows path. Joined to a tree path, a Windows value's "\" become "/".
std::string JoinConfigured(const std::string& folder, std::string relative, TSettingsTarget target) {
    // Callers pass a folder that is not empty. For a Windows target, "/home/u" and "a\b" give
    // "/home/u/a/b"; the root is joined without doubling its slash.
    if (!folder.empty() && folder[0] == '/') {
        if (target == TSettingsTarget::WindowsVolume)
            for (char& c : relative)
                if (c == '\\')
                    c = '/';
        return folder == "/" ? "/" + relative : folder + "/" + relative;
    }
    if (!folder.empty() && folder.back() == '\\')
        return folder + relative;
    return folder + "\\" + relative;
}

// Removes one pair of quotes; a lone quote character stays.
std::string Unquote(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

std::string NormalizeLinux(std::string path, const std::string& baseFolder, const std::string& homeFolder,
                           const TSettingsReadContext& context) {
    // Only "~/" stands for the home folder. A bare "~" or "~name" is treated as an ordinary
    // relative name.
    if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
        if (homeFolder.empty())
            return {};
        path = JoinConfigured(homeFolder, path.substr(2), TSettingsTarget::LinuxVolume);
    }
    // Expanded before the test for a leading "/", so that a variable holding an absolute path is
    // not joined to the base folder.
    path = ExpandUnixVariables(path, context);
    if ((path.empty() || path[0] != '/') && !baseFolder.empty())
        path = JoinConfigured(baseFolder, path, TSettingsTarget::LinuxVolume);
    path = Trim(path);
    if (!path.empty() && path[0] == '/')
        return NormalizeDirectoryPath(path);
    // Reached by a relative path with no base folder to join; it is returned still relative.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsTreeFolder(const std::string& folder) {
    return !folder.empty() && folder[0] == '/';
}

std::string NormalizeWindows(std::string path, const std::string& baseFolder, const std::string& homeFolder,
                             const TSettingsReadContext& context) {
    // Whether the path has become one of the scan tree through a tree folder.
    bool inTree = false;
    if (path.size() >= 2 && path[0] == '~' && (path[1] == '/' || path[1] == '\\')) {
        if (homeFolder.empty())
            return {};
        // A value joined to a tree home already uses "/", so the conversion to "\" and the base
        // folder below must be skipped.
        inTree = IsTreeFolder(homeFolder);
        path = JoinConfigured(homeFolder, path.substr(2), TSettingsTarget::WindowsVolume);
    }
    path = ExpandWindowsVariables(path, context);
    if (!inTree) {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        // Paths with a drive letter or a leading "\\" stand on their own; others are joined to the
        // base folder, which may turn them into tree paths.
        if (!HasDrivePart(path) && path.rfind("\\\\", 0) != 0 && !baseFolder.empty()) {
            inTree = IsTreeFolder(baseFolder);
            path = JoinConfigured(baseFolder, path, TSettingsTarget::WindowsVolume);
        }
    }
    path = Trim(path);
    if (inTree)
        return NormalizeDirectoryPath(path);
    // The length test keeps the separator of a drive root such as "C:\"; the branch below gives a
    // bare "C:" the same form.
    if (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    if (HasDrivePart(path)) {
        if (path.size() == 2)
            path += '\\';
        // Without a mapping function, a drive path has no counterpart in the tree and the result
        // is empty.
        return context.MapWindowsPath ? context.MapWindowsPath(path) : std::string();
    }
    // A network path is never a folder of the scanned volume.
    return path.rfind("\\\\", 0) == 0 ? std::string() : path;
}

} // namespace

std::string NormalizeConfiguredPath(const std::string& value, const std::string& baseFolder,
                                    const std::string& homeFolder, const TSettingsReadContext& context) {
    // Trimmed before unquoting, since the quotes are recognised only as the first and last
    // characters. Blank text and a bare pair of quotes give an empty result.
    std::string path = Unquote(Trim(value));
    if (path.empty())
        return {};
    if (path.find('\0') != std::string::npos || baseFolder.find('\0') != std::string::npos ||
        homeFolder.find('\0') != std::string::npos)
        throw EArgumentException("Illegal characters in path.");
    std::string result = context.Target == TSettingsTarget::WindowsVolume
                             ? NormalizeWindows(std::move(path), baseFolder, homeFolder, context)
                             : NormalizeLinux(std::move(path), baseFolder, homeFolder, context);
    // Checked again because expanded variables and the mapped path enter after the first check.
    if (result.find('\0') != std::string::npos)
        throw EArgumentException("Illegal characters in path.");
    return result;
}

bool IsLocalDrivePath(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return false;
    // A path with no mount entry counts as not local, and so do network file systems and the disc
    // formats iso9660 and udf.
    std::optional<TMountEntry> mount = GetMountOfPath(path);
    if (!mount)
        return false;
    const std::string& type = mount->FileSystemType;
    return !IsNetworkFileSystemType(type) && type != "iso9660" && type != "udf";
}

} // namespace bh
