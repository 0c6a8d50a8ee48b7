/*
 * Joins strings into lines ended by CR LF and splits them again, checking all strings before any
 * text is built.
 */
#include "apps/action_data_text.h"

#include "storage/line_text.h"

namespace bh {

std::string StringArrayToText(const std::vector<std::string>& strings) {
    for (const auto& item : strings)
        CheckLineSafePath(item);
    std::string text;
    for (const auto& item : strings)
        text += item + "\r\n";
    return text;
}

std::vector<std::string> TextToStringArray(const std::string& text) {
    return SplitTextLines(text);
}

} // namespace bh
