/*
 * Finds per-user folders from environment variables, the password database and user-dirs.dirs. The
 * base folders come from an absolute XDG variable or else a default below the home folder. A user
 * directory is looked up in the file first and then in a table of defaults, so a missing or
 * unreadable file is no error. Nothing is cached: each call reads the environment again.
 */
#include "platform/known_folders.h"

#include "platform/blocking_check.h"
#include "platform/unique_fd.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

namespace {

std::string Env(const char* name) {
    // An unset variable and an empty one both give "", so callers treat them alike.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string WithoutTrailingSlash(std::string path) {
    // The size check keeps the root folder "/" from becoming an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// XDG rules: a relative value is invalid and ignored.
std::string XdgOr(const char* variable, const char* homeRelativeDefault) {
    std::string v = Env(variable);
    if (!v.empty() && v[0] == '/')
        return WithoutTrailingSlash(v);
    std::string home = GetHomeFolder();
    return home.empty() ? std::string() : JoinPath(home, homeRelativeDefault);
}

// user-dirs.dirs is small; a root that reads another user's never waits on a
// FIFO or reads a device without end.
constexpr size_t kUserDirsLimit = 65536;

std::string ReadUserDirsFile(const std::string& path) {
    CheckMayBlock("open");
    // O_NONBLOCK lets the open of a FIFO return at once. The type is then checked on the
    // descriptor, so the file tested is the one that is read.
    TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::string text(kUserDirsLimit, '\0');
    // One read is made, so text past the limit is cut off; a failed read gives empty text, and the
    // defaults apply.
    const ssize_t n = ::read(fd.Get(), text.data(), text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& relative) {
    if (folder.empty())
        return relative;
    if (relative.empty())
        return folder;
    if (folder.back() == '/')
        return folder + relative;
    return folder + "/" + relative;
}

std::string GetHomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty())
        return WithoutTrailingSlash(home);
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buffer[4096];
    // pw_dir points into the local buffer; the returned string is a copy, so it outlives it.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return WithoutTrailingSlash(result->pw_dir);
    return {};
}

std::string GetLocalAppDataFolder() {
    return XdgOr("XDG_DATA_HOME", ".local/share");
}
std::string GetRoamingAppDataFolder() {
    return XdgOr("XDG_CONFIG_HOME", ".config");
}
std::string GetCacheFolder() {
    return XdgOr("XDG_CACHE_HOME", ".cache");
}

std::string GetTempFolder() {
    std::string t = Env("TMPDIR");
    return t.empty() ? std::string("/tmp") : WithoutTrailingSlash(t);
}

std::string GetUserDirectory(const std::string& key) {
    return GetUserDirectoryIn(GetHomeFolder(), GetRoamingAppDataFolder(), key);
}

std::string GetUserDirectoryIn(const std::string& home, const std::string& configHome,
                               const std::string& key) {
    static const struct {
        const char* Key;
        const char* Default;
    } defaults[] = {{"DESKTOP", "Desktop"},     {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},
                    {"MUSIC", "Music"},         {"PICTURES", "Pictures"},   {"VIDEOS", "Videos"},
                    {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"}};
    // Without this test an empty configHome would make JoinPath return the bare file name, and the
    // file would be looked for in the current directory.
    std::istringstream in(configHome.empty() ? std::string()
                                             : ReadUserDirsFile(JoinPath(configHome, "user-dirs.dirs")));
    std::string wanted = "XDG_" + key + "_DIR=";
    for (std::string line; std::getline(in, line);) {
        // The key must start the line, which also passes over comment lines beginning with "#".
        if (line.rfind(wanted, 0) != 0)
            continue;
        std::string value = line.substr(wanted.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The 5 is the length of "$HOME": with home "/home/u", the value "$HOME/Docs" becomes
        // "/home/u/Docs".
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        // A relative value is passed over and the search goes on; the first absolute one wins.
        if (!value.empty() && value[0] == '/')
            return WithoutTrailingSlash(value);
    }
    // Reached when the file gave no usable value; a key outside the table gives "".
    for (const auto& d : defaults)
        if (key == d.Key)
            return home.empty() ? std::string() : JoinPath(home, d.Default);
    return {};
}

} // namespace bh
