/*
 * Decodes each name to code points, splits it at its last dot and reduces the stems and the
 * extensions separately to their common start, then joins the two halves and encodes them as
 * UTF-8. Comparing code points rather than bytes keeps a cut from falling inside a multi-byte
 * character.
 */
#include "foundation/file_name_pattern.h"

#include "platform/text.h"

#include <algorithm>

namespace bh {

namespace {

std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    size_t pos = 0;
    while (pos < text.size())
        out.push_back(DecodeUtf8(text, pos));
    return out;
}

std::string ToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text)
        AppendUtf8(out, c);
    return out;
}

// The longest common start of the parts, with "*" when a part goes on past it.
std::u32string CommonStart(const std::vector<std::u32string>& parts) {
    // Needs at least one part; the caller returns early when there are no names.
    size_t shortest = parts[0].size(), longest = 0;
    for (const auto& p : parts) {
        shortest = std::min(shortest, p.size());
        longest = std::max(longest, p.size());
    }
    size_t length = 0;
    while (length < shortest && std::all_of(parts.begin(), parts.end(),
                                            [&](const auto& p) { return p[length] == parts[0][length]; }))
        ++length;
    std::u32string start = parts[0].substr(0, length);
    // Parts that already share a final star get no second one. For "a" and "ab" the length is 1
    // and the longest 2, which gives "a*".
    if (length < longest && (start.empty() || start.back() != U'*'))
        start.push_back(U'*');
    return start;
}

} // namespace

std::string GetCommonFileNamePattern(const std::vector<std::string>& names) {
    if (names.empty())
        return {};
    std::vector<std::u32string> stems, extensions;
    bool anyExtension = false;
    for (const auto& name : names) {
        std::u32string text = CodePoints(name);
        // The dot stays with the extension, and a name without a dot gets an empty one: report.txt
        // and report give "report" and "*", joined as "report*".
        size_t dot = text.rfind(U'.');
        if (dot == std::u32string::npos)
            dot = text.size();
        stems.push_back(text.substr(0, dot));
        extensions.push_back(text.substr(dot));
        anyExtension = anyExtension || dot < text.size();
    }
    std::u32string stem = CommonStart(stems);
    std::u32string extension = anyExtension ? CommonStart(extensions) : std::u32string();
    // Still empty only when no name has anything before its last dot.
    if (stem.empty())
        stem.push_back(U'*');
    if (extension.empty() && anyExtension)
        extension.append(U".*");
    stem += extension;
    return ToUtf8(stem);
}

} // namespace bh
