/*
 * Turns signed 64-bit numbers into display text. The byte and count formatters work on an unsigned
 * magnitude, handle the sign as text, and fetch the separators from the user's settings during the
 * call.
 */
#include "foundation/size_format.h"

#include "platform/locale_format.h"

namespace bh {

namespace {

// The magnitude in tenths of the unit, halves rounded up, as "whole<sep>tenth".
std::string OneDecimal(uint64_t magnitude, uint64_t unit, const std::string& decimalSeparator) {
    // The product needs 128 bits because ten times a large 64-bit magnitude overflows. For 1,536
    // bytes in KB, (15360 + 512) / 1024 is 15 tenths, giving "1.5".
    unsigned __int128 tenths = (static_cast<unsigned __int128>(magnitude) * 10 + unit / 2) / unit;
    return std::to_string(static_cast<uint64_t>(tenths / 10)) + decimalSeparator +
           std::to_string(static_cast<uint64_t>(tenths % 10));
}

} // namespace

std::string FormatByteSize(int64_t value, bool showSign) {
    constexpr uint64_t kb = 1024, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude of 2^63
    // has no signed counterpart.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string text;
    if (magnitude < kb) {
        text = std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
    } else {
        const std::string separator = UserFormatSettings().DecimalSeparator;
        // The raw magnitude decides, so 1,048,575 bytes stays in KB and rounds to "1024.0 KB".
        if (magnitude < mb)
            text = OneDecimal(magnitude, kb, separator) + " KB";
        else if (magnitude < gb)
            text = OneDecimal(magnitude, mb, separator) + " MB";
        else if (magnitude < tb)
            text = OneDecimal(magnitude, gb, separator) + " GB";
        else
            text = OneDecimal(magnitude, tb, separator) + " TB";
    }
    if (showSign && value > 0)
        return "+" + text;
    if (showSign && value < 0)
        return "-" + text;
    return text;
}

std::string FormatCount(int64_t value) {
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    const std::string separator = UserFormatSettings().ThousandSeparator;
    std::string text = value < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: "1234567" gets separators before indexes 1 and 4. The i
        // > 0 test keeps "123" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += separator;
        text.push_back(digits[i]);
    }
    return text;
}

std::string_view NounFor(int64_t value, std::string_view singular, std::string_view plural) {
    return value == 1 ? singular : plural;
}

std::string FormatCountOf(int64_t value, std::string_view singular, std::string_view plural) {
    return FormatCount(value) + " " + std::string(NounFor(value, singular, plural));
}

} // namespace bh
