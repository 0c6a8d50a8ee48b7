#include "foundation/size_format.h"

#include "platform/locale_format.h"

namespace bh {

namespace {

// The magnitude in tenths of the unit, halves rounded up, as "whole<sep>tenth".
std::string OneDecimal(uint64_t magnitude, uint64_t unit, const std::string& decimalSeparator) {
    unsigned __int128 tenths = (static_cast<unsigned __int128>(magnitude) * 10 + unit / 2) / unit;
    return std::to_string(static_cast<uint64_t>(tenths / 10)) + decimalSeparator +
           std::to_string(static_cast<uint64_t>(tenths % 10));
}

} // namespace

std::string FormatByteSize(int64_t value, bool showSign) {
    constexpr uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string text;
    if (magnitude < KB) {
        text = std::to_string(magnitude) + " bytes";
    } else {
        const std::string separator = UserFormatSettings().DecimalSeparator;
        if (magnitude < MB)
            text = OneDecimal(magnitude, KB, separator) + " KB";
        else if (magnitude < GB)
            text = OneDecimal(magnitude, MB, separator) + " MB";
        else if (magnitude < TB)
            text = OneDecimal(magnitude, GB, separator) + " GB";
        else
            text = OneDecimal(magnitude, TB, separator) + " TB";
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
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += separator;
        text.push_back(digits[i]);
    }
    return text;
}

std::string FormatCountOf(int64_t value, std::string_view one, std::string_view many) {
    return FormatCount(value) + " " + std::string(value == 1 ? one : many);
}

} // namespace bh
