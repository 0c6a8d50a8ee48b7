/*
 * Judges a name or path by its bytes alone, without asking the file system. The tests build on one
 * another: the path test cuts at separators and passes each piece to the safe-name test, which
 * runs the character test before it looks at the end and the base of the name.
 */
#include "volume/win32_safe_name.h"

#include "platform/text.h"

#include <array>
#include <string>

namespace bh {

bool IsValidEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // Every name of a volume passes here: a plain loop, no search per byte.
    for (char c : name)
        if (c == '/' || c == '\0')
            return false;
    return true;
}

bool HasValidWin32NameChars(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // Every forbidden character is ASCII, and no byte of a multi-byte UTF-8
    // sequence is, so bytes can be tested one by one.
    for (unsigned char c : name)
        if (IsForbiddenWin32NameChar(c))
            return false;
    return true;
}

bool IsForbiddenWin32NameChar(unsigned char c) {
    switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
        return true;
    default:
        // Bytes from 0x80 up arrive here as large unsigned values and pass.
        return c < 0x20;
    }
}

bool IsWin32SafeName(std::string_view name) {
    if (!HasValidWin32NameChars(name))
        return false;
    // back() needs a non-empty name, which the character test above has ensured.
    if (name.back() == ' ' || name.back() == '.')
        return false;
    // Without a dot, find gives npos and substr takes the whole name. "nul .txt" gives "nul ",
    // then "nul", and is refused; ".config" gives an empty base and passes.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    const std::string upper = UpperCaseAscii(base);
    static constexpr std::array<std::string_view, 7> kDeviceNames = {"CON",    "PRN",    "AUX",    "NUL",
                                                                     "CLOCK$", "CONIN$", "CONOUT$"};
    for (std::string_view device : kDeviceNames)
        if (upper == device)
            return false;
    if (upper.size() >= 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
        std::string_view rest = std::string_view(upper).substr(3);
        size_t pos = 0;
        char32_t last = DecodeUtf8(rest, pos);
        // Exactly one character may follow the prefix: "COM1" is refused, while "COM10" leaves pos
        // at 1 of 2 and passes.
        if (pos == rest.size() &&
            ((last >= U'1' && last <= U'9') || last == U'\u00B9' || last == U'\u00B2' || last == U'\u00B3'))
            return false;
    }
    return true;
}

bool IsWin32SafePath(std::string_view path) {
    size_t start = 0;
    // A trailing separator leaves start equal to the size, which substr still accepts; the next
    // step goes past it and ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view piece = path.substr(start, end - start);
        if (!piece.empty() && !IsWin32SafeName(piece))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace bh
