// The JSON object splitter, on the text as it is and with its comments stripped.
#include "storage/json_comments.h"
#include "storage/json_settings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string withoutComments = bh::StripJsonComments(text);
    // The second view points into withoutComments, which therefore has to outlive the loop.
    for (std::string_view input : {text, std::string_view(withoutComments)}) {
        // On the second round this strips text that was stripped already; the result may stay the
        // same length but not grow.
        std::string stripped = bh::StripJsonComments(input);
        if (stripped.size() > input.size())
            __builtin_trap();
        for (auto count : {bh::TJsonObjectCount::One, bh::TJsonObjectCount::OneOrTwo}) {
            // No object is a valid answer. The two readers below are called without a test, so
            // they meet that case too.
            auto object = bh::ParseJsonObjects(input, count);
            if (object && !object->is_object())
                __builtin_trap();
            (void)bh::ReadJsonString(object, "path");
            (void)bh::ReadJsonBoolean(object, "enabled");
        }
    }
    return 0;
}
