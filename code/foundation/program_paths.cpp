/*
 * Checks a relative program name and then looks it up in PATH. Each refusal is an exception, so a
 * returned path is never empty.
 */
#include "foundation/program_paths.h"

#include "platform/exceptions.h"
#include "platform/process_spawn.h"

namespace bh {

namespace {

bool IsRooted(const std::string& path) {
    if (path[0] == '/' || path[0] == '\\')
        return true;
    const char c = path[0];
    // A drive letter with a colon is enough, so C:tool counts as rooted just as C:\tool does.
    return path.size() >= 2 && path[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

} // namespace

std::string ResolveWindowsExecutablePath(const std::string& relativePath) {
    if (relativePath.empty() || IsRooted(relativePath))
        throw EArgumentException("A relative Windows executable path is required.");
    if (relativePath.find('\0') != std::string::npos)
        throw EArgumentException("Illegal characters in path.");
    // Slashes at both ends and a single kind of separator let one search find a parent segment at
    // the start, middle or end: bin\..\x becomes /bin/../x/ and is refused, while a..b passes.
    std::string segments = "/" + relativePath + "/";
    for (char& c : segments)
        if (c == '\\')
            c = '/';
    if (segments.find("/../") != std::string::npos)
        throw EArgumentException("Parent-directory segments are not allowed in a Windows executable path.");
    std::string full = FindExecutableInPath(relativePath);
    if (full.empty())
        throw EInOutError("Executable \"" + relativePath +
                              "\" could not be found in the directories of PATH.",
                          ERROR_FILE_NOT_FOUND);
    return full;
}

} // namespace bh
