/*
 * Probes numbered candidates until one is free, building each from the original path, so suffixes
 * never pile up.
 */
#include "fileops/unique_file_name.h"

#include "platform/file_system.h"

namespace bh {

std::string NumberedFileName(const std::string& fileName, int n) {
    if (n == 0)
        return fileName;
    const size_t slash = fileName.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = fileName.substr(0, nameStart);
    const std::string name = fileName.substr(nameStart);
    // Searched in the name alone, so a folder's dot never counts: "/a.b/c" with 2 gives "/a.b/c
    // (2)", and "x.tar.gz" gives "x.tar (2).gz".
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string base = name.substr(0, name.size() - extension.size());
    return folder + base + " (" + std::to_string(n) + ")" + extension;
}

std::string MakeUniqueFileName(const std::string& fileName) {
    std::string candidate = fileName;
    for (int n = 1; FileExists(candidate); ++n)
        candidate = NumberedFileName(fileName, n);
    return candidate;
}

} // namespace bh
