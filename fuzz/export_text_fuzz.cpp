// Names of any bytes as XML, HTML and CSV text: the result is always valid
// UTF-8 that the format's readers accept (no control characters they refuse,
// no bare markup characters).
#include "overview/export_text.h"
#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Traps unless the text is UTF-8 free of the code points `refused` names and of raw "<" and ">".
template <typename TRefused> void CheckMarkup(const std::string& text, TRefused refused) {
    if (!bh::IsValidUtf8(text))
        __builtin_trap();
    for (size_t at = 0; at < text.size();) {
        const char32_t c = bh::DecodeUtf8(text, at);
        if (c == '<' || c == '>' || refused(c))
            __builtin_trap();
    }
}

bool IsRefusedControl(char32_t c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    CheckMarkup(bh::XmlEscape(name),
                [](char32_t c) { return IsRefusedControl(c) || c == 0xFFFE || c == 0xFFFF; });
    CheckMarkup(bh::EscapeHtml(name), [](char32_t c) {
        return IsRefusedControl(c) || (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) ||
               (c & 0xFFFE) == 0xFFFE;
    });
    const std::string withBreaks = bh::EscapeHtmlWithBreaks(name);
    if (withBreaks.find_first_of("\r\n") != std::string::npos)
        __builtin_trap();
    const std::string field = bh::CsvQuote(name);
    if (!bh::IsValidUtf8(field) || field.size() < 2 || field.front() != '"' || field.back() != '"')
        __builtin_trap();
    // Written in place, the field is the same, and only a printable ASCII text
    // without a double quote is written so.
    bool plain = true;
    for (const char c : name)
        plain = plain && c >= 0x20 && c < 0x7F && c != '"';
    std::string placed(size + 3, '\0');
    const char* end = bh::PutPlainCsvQuoted(placed.data(), name);
    if ((end != nullptr) != plain ||
        (end && std::string_view(placed.data(), static_cast<size_t>(end - placed.data())) != field))
        __builtin_trap();
    return 0;
}
