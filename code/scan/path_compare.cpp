/*
 * Works on paths as UTF-8 bytes: tests a prefix under one of the name-comparison rules, trims
 * separators and builds child paths. JoinEntryPath and TUpwardNames::JoinInto both leave the
 * separator to AppendEntryName, so that rule lives in one place. Nothing here reads the disk; a
 * TUpwardNames only views the names added to it, so their text must outlive the join.
 */
#include "scan/path_compare.h"

namespace bh {

namespace {

char32_t FoldAsciiChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

} // namespace

bool PathStartsWith(std::string_view path, std::string_view prefix, TNameComparison kind, size_t* consumed) {
    if (kind == TNameComparison::Exact) {
        if (path.substr(0, prefix.size()) != prefix)
            return false;
        if (consumed)
            *consumed = prefix.size();
        return true;
    }
    // Each string has its own index, because two characters that fold alike may take different
    // numbers of bytes. The match is by character, not by whole name: "/ab" begins with "/a".
    size_t i = 0, j = 0;
    while (j < prefix.size()) {
        if (i >= path.size())
            return false;
        auto a = static_cast<unsigned char>(path[i]);
        auto b = static_cast<unsigned char>(prefix[j]);
        if (kind == TNameComparison::AsciiCaseInsensitive || (a < 0x80 && b < 0x80)) {
            if (FoldAsciiChar(a) != FoldAsciiChar(b))
                return false;
            ++i;
            ++j;
            continue;
        }
        if (UpperCaseChar(DecodeUtf8(path, i)) != UpperCaseChar(DecodeUtf8(prefix, j)))
            return false;
    }
    if (consumed)
        *consumed = i;
    return true;
}

std::string_view WithoutTrailingSeparator(std::string_view path) {
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

bool IsDriveRootForm(std::string_view path) {
    return path.size() == 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && path[2] == '\\';
}

std::string JoinEntryPath(std::string_view folderPath, std::string_view name) {
    std::string path;
    path.reserve(folderPath.size() + 1 + name.size());
    path.append(folderPath);
    AppendEntryName(path, name);
    return path;
}

void AppendEntryName(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != '/' && !IsDriveRootForm(path))
        path.push_back('/');
    path.append(name);
}

void TUpwardNames::JoinInto(std::string_view base, std::string& path) const {
    path.clear();
    path.reserve(base.size() + fLength);
    path.append(base);
    // Names were added from the entry upward, so counting down gives the topmost first; index 64
    // is fMore[0].
    for (size_t i = fCount; i-- > 0;) {
        const std::string_view name = i < std::size(fNames) ? fNames[i] : fMore[i - std::size(fNames)];
        if (i + 1 == fCount && base.empty())
            path.append(name);
        else
            AppendEntryName(path, name);
    }
}

} // namespace bh
