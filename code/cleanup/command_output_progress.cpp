/*
 * Works on the bytes of a growing console output without keeping any state, so the caller holds
 * the buffer and the search offset. FindLastPercentage cuts out a text such as "45.3%", and
 * PercentageBarPosition turns a text of that form into a bar value. CompleteUtf8Length stands
 * apart and tells how much of a buffer can be decoded yet.
 */
#include "cleanup/command_output_progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace bh {

std::string FindLastPercentage(std::string_view output, size_t searchFrom) {
    if (searchFrom >= output.size())
        return {};
    // Only the new part is searched: a large output is not read again.
    const void* found = ::memrchr(output.data() + searchFrom, '%', output.size() - searchFrom);
    if (!found)
        return {};
    const size_t percent = static_cast<size_t>(static_cast<const char*>(found) - output.data());
    if (percent < 1)
        return {};
    size_t start = percent;
    while (start > 0 && ((output[start - 1] >= '0' && output[start - 1] <= '9') || output[start - 1] == '.'))
        --start;
    // Earlier percentages are not tried: "50% (%" gives "".
    if (start == percent)
        return {};
    return std::string(output.substr(start, percent - start + 1));
}

std::optional<int> PercentageBarPosition(std::string_view percentage) {
    if (percentage.size() < 2 || percentage.back() != '%')
        return std::nullopt;
    const std::string_view number = percentage.substr(0, percentage.size() - 1);
    double value = 0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    // The number must fill the whole text: "1.2.3" stops at the second point and is refused.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        return std::nullopt;
    // "45.3%" gives 453, while "250%" is cut from 2500 to 1000.
    return static_cast<int>(std::clamp(std::round(value * 10.0), 0.0, 1000.0));
}

size_t CompleteUtf8Length(std::string_view bytes) {
    // Look back over at most three continuation bytes for the lead byte.
    const size_t size = bytes.size();
    for (size_t back = 1; back <= std::min<size_t>(4, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte
        size_t length = 1;
        if ((byte & 0xE0) == 0xC0)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if ((byte & 0xF8) == 0xF0)
            length = 4;
        // For the two bytes E2 82 the lead is found at back 2 and asks for 3, so both are held
        // back.
        return length > back ? size - back : size;
    }
    // Empty input, or an end of continuation bytes alone, holds nothing back.
    return size;
}

} // namespace bh
