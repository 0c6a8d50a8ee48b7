/*
 * Reads IIS's redirection settings out of raw text by plain string searches, without an XML
 * parser. ParseRedirectionConfig strips comments, cuts the first matching start tag out of what
 * remains and hands it to ReadXmlTagAttribute, which looks up a name and decodes its quoted value.
 * Nothing is kept between calls: results go back through the reference parameters, and the return
 * value tells whether they can be used.
 */
#include "storage/iis_redirection.h"

#include "platform/text.h"
#include "storage/ini_settings.h"

#include <cstdint>

namespace bh {

namespace {

bool IsTagBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "&amp;" and "&quot;" in one pass, so that "&amp;quot;" stays "&quot;".
std::string DecodeAttributeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            // substr stops at the end of the text, so a lone "&" near the end compares unequal and
            // is copied as it is, like any other entity.
            if (SameTextAscii(text.substr(i, 5), "&amp;")) {
                out.push_back('&');
                i += 5;
                continue;
            }
            if (SameTextAscii(text.substr(i, 6), "&quot;")) {
                out.push_back('"');
                i += 6;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

} // namespace

bool ReadXmlTagAttribute(std::string_view tag, std::string_view name, std::string& value) {
    value.clear();
    if (name.empty())
        return false;
    // The lower-case copies serve the search alone. They keep the tag's length, so positions found
    // in them also fit the original, from which the value is cut with its case intact.
    const std::string lowerTag = LowerCaseAscii(tag);
    const std::string lowerName = LowerCaseAscii(name);
    for (size_t at = lowerTag.find(lowerName); at != std::string::npos;
         at = lowerTag.find(lowerName, at + lowerName.size())) {
        // The name must not be the tail of a longer one: in "configPath=" the letter before "Path"
        // is "g", so a search for "path" moves on.
        if (at > 0 && !IsTagBlank(lowerTag[at - 1]) && lowerTag[at - 1] != '<')
            continue;
        size_t pos = at + lowerName.size();
        if (pos < lowerTag.size() && !IsTagBlank(lowerTag[pos]) && lowerTag[pos] != '=')
            continue;
        while (pos < tag.size() && IsTagBlank(tag[pos]))
            ++pos;
        if (pos >= tag.size() || tag[pos] != '=')
            continue;
        ++pos;
        while (pos < tag.size() && IsTagBlank(tag[pos]))
            ++pos;
        if (pos >= tag.size() || (tag[pos] != '"' && tag[pos] != '\''))
            continue;
        const char quote = tag[pos];
        const size_t close = tag.find(quote, pos + 1);
        if (close == std::string_view::npos)
            continue;
        value = DecodeAttributeEntities(tag.substr(pos + 1, close - pos - 1));
        return true;
    }
    return false;
}

bool ParseRedirectionConfig(std::string_view source, bool& enabled, std::string& path) {
    enabled = false;
    path.clear();
    // Comments go first. What remains of the text around a comment is
    // joined, so the text kept so far never holds a comment's start.
    std::string text;
    text.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        text.push_back(source[i]);
        if (!text.ends_with("<!--"))
            continue;
        const size_t close = source.find("-->", i + 1);
        if (close == std::string_view::npos)
            return false;
        text.resize(text.size() - 4);
        // Lands on the ">" that ends the comment; the loop's own increment then steps past it.
        i = close + 2;
    }
    const std::string lower = LowerCaseAscii(text);
    const size_t start = lower.find("<configurationredirection");
    if (start == std::string::npos)
        return true;
    const size_t end = lower.find('>', start);
    if (end == std::string::npos)
        return false;
    const std::string_view tag = std::string_view(text).substr(start, end - start);
    std::string value;
    if (ReadXmlTagAttribute(tag, "enabled", value)) {
        const std::string trimmed = Trim(value);
        const std::optional<int32_t> number = ParseIntegerSetting(trimmed);
        enabled = SameTextAscii(trimmed, "true") || (number && *number != 0);
    }
    // Callers must test the result first: on this failure `enabled` is already true while `path`
    // is empty.
    if (enabled && !ReadXmlTagAttribute(tag, "path", path))
        return false;
    return true;
}

} // namespace bh
