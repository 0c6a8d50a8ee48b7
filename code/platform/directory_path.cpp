/*
 * Handles paths mostly as text, one component at a time, without checking that anything exists.
 * Relative input is put below the current folder; NormalizeDirectoryPath and ResolveFinalPath
 * share FullPath, which answers unusable input with an empty string. Two calls ask the kernel
 * more: one for the present name of an open descriptor, one to resolve links.
 */
#include "platform/directory_path.h"

#include "platform/blocking_check.h"
#include "platform/exceptions.h"
#include "platform/text.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace bh {

namespace {

bool IsUsablePath(const std::string& path) {
    // A NUL inside the string would make system calls see a shorter path than the one handled
    // here.
    return path.find('\0') == std::string::npos && !Trim(path).empty();
}

std::string CurrentFolder() {
    // With a null buffer getcwd allocates the result with malloc, whatever its length, so it must
    // be released with free.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

// Resolves "." and ".." by name and drops empty components.
std::string CollapseAbsolutePath(const std::string& path) {
    // The views point into `path`, which outlives them here.
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        // A ".." at the root is dropped: "/a/../../b" gives "/b".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty())
        return "/";
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out;
}

std::string FullPath(const std::string& path) {
    if (!IsUsablePath(path))
        return {};
    if (path.front() == '/')
        return CollapseAbsolutePath(path);
    std::string cwd = CurrentFolder();
    if (cwd.empty())
        return {};
    // When the current folder is "/" this makes a doubled slash, which the collapse removes.
    return CollapseAbsolutePath(cwd + "/" + path);
}

} // namespace

std::string MakePathAbsolute(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    const std::string current = CurrentFolder();
    return current.empty() ? path : current + "/" + path;
}

std::string NormalizeDirectoryPath(const std::string& path) {
    return FullPath(path);
}

std::vector<std::string> GetDirectoryChain(const std::string& path) {
    std::vector<std::string> chain;
    if (path.empty() || path.front() != '/')
        return chain;
    chain.push_back("/");
    size_t start = 1;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        // Skips empty components. "/a/b" gives "/", "/a" and "/a/b".
        if (slash > start)
            chain.push_back(path.substr(0, slash));
        start = slash + 1;
    }
    return chain;
}

bool IsPathWithinRoot(std::string_view path, std::string_view root) {
    if (path == root)
        return true;
    size_t n = root.size();
    // Equal paths were handled above, so a path no longer than the root cannot lie below it; this
    // also keeps path[n] in range.
    if (n == 0 || n >= path.size() || path.compare(0, n, root) != 0)
        return false;
    // The match must end at a component boundary: root "/a" takes in "/a/b" but not "/ab". A root
    // such as "/" already ends with one.
    return root.back() == '/' || path[n] == '/';
}

std::string GetPathOfOpenFolder(int fd) {
    if (fd < 0)
        return {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(PATH_MAX + 1, '\0');
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long target without an error, so a full buffer counts as cut off. Targets
    // without a leading "/" are not paths, such as those of pipes.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size() || buffer[0] != '/')
        return {};
    buffer.resize(static_cast<size_t>(n));
    // The kernel marks a removed folder so.
    if (buffer.ends_with(" (deleted)"))
        return {};
    return buffer;
}

std::string ResolveFinalPath(const std::string& path) {
    std::string full = FullPath(path);
    if (full.empty())
        throw EArgumentException("Illegal characters in path.");
    CheckMayBlock("realpath");
    // ".." was already resolved by name, before links: "/link/../x" is looked up as "/x", wherever
    // the link points.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(full.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : full;
}

} // namespace bh
