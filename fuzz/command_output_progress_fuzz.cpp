// A clean-up command's console output read in two parts: the last percentage
// found from the split is the one found in the whole text, its bar position
// stays within the bar, and a read cut inside a character is held back.
#include "cleanup/command_output_progress.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = text.empty() ? 0 : data[0] % (text.size() + 1);
    const std::string whole = bh::FindLastPercentage(text);
    const std::string tail = bh::FindLastPercentage(text, split);
    // A "%" in the new part is the last one of the whole text.
    if (text.substr(split).find('%') != std::string_view::npos && tail != whole)
        __builtin_trap();
    if (const std::optional<int> position = bh::PercentageBarPosition(whole))
        if (*position < 0 || *position > 1000)
            __builtin_trap();
    if (bh::CompleteUtf8Length(text) > text.size() || bh::CompleteUtf8Length(text) + 3 < text.size())
        __builtin_trap();
    return 0;
}
