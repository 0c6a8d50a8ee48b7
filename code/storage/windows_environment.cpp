/*
 * Parses and joins Windows paths as plain text, and keeps a small list of variables that can be
 * expanded into text. No function here asks the running system for anything. Lookup is a linear
 * search ignoring case; Set and SetDefault rely on it to keep one entry per name.
 */
#include "storage/windows_environment.h"

#include "platform/text.h"

namespace bh {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

bool ParseWindowsDrivePath(std::string_view text, TWindowsDrivePath& path) {
    // Cleared first, so a false return leaves no letter and no names from an earlier call.
    path = {};
    // After the prefix the ordinary rules apply, so "\\?\UNC\..." fails the colon test below.
    if (text.size() >= 4 && text.substr(0, 4) == "\\\\?\\")
        text.remove_prefix(4);
    if (text.size() < 2 || text[1] != ':' ||
        !((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
        return false;
    if (text.size() > 2 && !IsSeparator(text[2]))
        return false; // "C:name" is relative to the drive's current folder
    // Clearing bit 0x20 upper-cases an ASCII letter: 'c' (0x63) becomes 'C' (0x43). This holds
    // because the test above let only letters through.
    path.Letter = static_cast<char>(text[0] & ~0x20);
    size_t pos = 2;
    while (pos < text.size()) {
        while (pos < text.size() && IsSeparator(text[pos]))
            ++pos;
        size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        std::string_view name = text.substr(pos, end - pos);
        pos = end;
        if (name.empty() || name == ".")
            continue;
        // At the root ".." has nothing to remove and is dropped: "C:\..\a\.\b\..\c" gives a, c.
        if (name == "..") {
            if (!path.Names.empty())
                path.Names.pop_back();
            continue;
        }
        path.Names.emplace_back(name);
    }
    return true;
}

std::string JoinWindowsPath(std::string_view base, std::string_view relative) {
    if (base.empty() || relative.empty())
        return {};
    TWindowsDrivePath parsed;
    if (IsSeparator(relative[0]) || ParseWindowsDrivePath(relative, parsed))
        return std::string(relative);
    std::string joined(base);
    if (!IsSeparator(joined.back()))
        joined.push_back('\\');
    joined.append(relative);
    return joined;
}

void TWindowsEnvironment::Set(std::string_view name, std::string value) {
    // A replaced variable keeps its place and the spelling it was first added with.
    for (auto& variable : fVariables)
        if (SameNames(variable.first, name, TNameComparison::CaseInsensitive)) {
            variable.second = std::move(value);
            return;
        }
    fVariables.emplace_back(std::string(name), std::move(value));
}

void TWindowsEnvironment::SetDefault(std::string_view name, std::string value) {
    if (!Get(name))
        fVariables.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> TWindowsEnvironment::Get(std::string_view name) const {
    for (const auto& variable : fVariables)
        if (SameNames(variable.first, name, TNameComparison::CaseInsensitive))
            return variable.second;
    return std::nullopt;
}

// With only TEMP set to "T", "100%X%TEMP%" gives "100%XT": X is unknown, so "%X" is copied and its
// closing "%" opens TEMP.
std::string TWindowsEnvironment::Expand(std::string_view text) const {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('%', pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        std::optional<std::string> value;
        // "%%" holds no name and is not looked up; the first "%" is copied and the second is tried
        // as an opener.
        if (close > open + 1)
            value = Get(text.substr(open + 1, close - open - 1));
        if (value) {
            // The value goes straight to the output and is not scanned again, so a variable that
            // refers to itself cannot loop.
            out.append(*value);
            pos = close + 1;
        } else {
            out.append(text.substr(open, close - open));
            pos = close;
        }
    }
    return out;
}

} // namespace bh
