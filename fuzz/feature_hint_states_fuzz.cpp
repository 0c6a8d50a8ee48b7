// The serialised feature-hint states and the reservation tokens, as anybody
// with access to the settings may have written them.
#include "ui/feature_hint_session.h"
#include "ui/feature_hint_states.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // What is written back reads back as the same states.
    const std::string once = bh::TFeatureHintStates(text).Serialize();
    if (bh::TFeatureHintStates(once).Serialize() != once)
        __builtin_trap();
    // A token becomes part of a file name: only the token form passes.
    const std::string token(text);
    if (bh::IsFeatureHintSessionToken(token) &&
        (token.size() != 36 || token.find_first_of("/.\\") != std::string::npos))
        __builtin_trap();
    return 0;
}
