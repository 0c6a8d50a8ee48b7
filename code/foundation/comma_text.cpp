/*
 * Joins strings into one text and splits such a text again. The encoder quotes the items whose
 * blanks, commas or quotes the decoder would otherwise take for separators. The decoder walks the
 * text once with a single position, moving past an item, the blanks around it and a following
 * comma in each round.
 */
#include "foundation/comma_text.h"

namespace bh {

namespace {

// Blanks and control characters 1 to 32; NUL ends the text instead.
bool IsBlank(char c) {
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

bool NeedsQuotes(std::string_view item) {
    for (char c : item) {
        if (c == '\0')
            return false;
        if (IsBlank(c) || c == ',' || c == '"')
            return true;
    }
    return false;
}

} // namespace

std::string DoubleQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string EncodeCommaText(const std::vector<std::string>& items) {
    // Without this case one empty item would give an empty text, which decodes to no items at all.
    if (items.size() == 1 && items[0].empty())
        return "\"\"";
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        out += NeedsQuotes(items[i]) ? DoubleQuoted(items[i]) : items[i];
    }
    return out;
}

std::vector<std::string> DecodeCommaText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> items;
    size_t p = 0;
    auto skipBlanks = [&] {
        while (p < text.size() && IsBlank(text[p]))
            ++p;
    };
    skipBlanks();
    while (p < text.size()) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < text.size()) {
                if (text[p] == '"') {
                    // A doubled quote stands for one and the item goes on: "a""b" gives a"b. An
                    // item without a closing quote runs to the end of the text.
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        item.push_back('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item.push_back(text[p++]);
            }
        } else {
            size_t start = p;
            while (p < text.size() && !IsBlank(text[p]) && text[p] != ',')
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (p < text.size() && text[p] == ',') {
            // The loop ends after this comma, so the empty item is added here: "a," gives two
            // items, but "a, " with a blank at the end gives one.
            if (p + 1 == text.size())
                items.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

} // namespace bh
