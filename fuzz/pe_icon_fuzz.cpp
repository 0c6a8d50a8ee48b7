// Icon groups of Windows executables assembled into .ico bytes.
#include "apps/icons/pe_icon_resources.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    for (int32_t index : {0, 1, -1, -101}) {
        std::string ico;
        const bh::TPeIconError error = bh::ExtractPeIcon(image, index, ico);
        // Success must come with bytes and an error without them; both mixed cases make the two
        // sides equal.
        if ((error == bh::TPeIconError::None) == ico.empty())
            __builtin_trap();
        // Every image of the result lies inside it.
        if (!ico.empty()) {
            // Reads four bytes, lowest first. The cast to uint8_t comes before widening, as a
            // negative char would otherwise set the upper bits.
            const auto u32 = [&](size_t at) {
                return uint32_t(uint8_t(ico[at])) | uint32_t(uint8_t(ico[at + 1])) << 8 |
                       uint32_t(uint8_t(ico[at + 2])) << 16 | uint32_t(uint8_t(ico[at + 3])) << 24;
            };
            const size_t count = uint8_t(ico[4]) | size_t(uint8_t(ico[5])) << 8;
            // The header takes 6 bytes and each entry 16, so two images need at least 38. This
            // also keeps the reads in the loop below inside the result.
            if (count == 0 || count > bh::kMaxIconGroupEntries || ico.size() < 6 + count * 16)
                __builtin_trap();
            for (size_t i = 0; i < count; ++i) {
                // Held in 64 bits so that the sum can't wrap: 0xFFFFFFF0 + 0x20 would be 0x10 in
                // 32.
                const uint64_t bytes = u32(6 + i * 16 + 8), offset = u32(6 + i * 16 + 12);
                if (offset + bytes > ico.size())
                    __builtin_trap();
            }
        }
    }
    return 0;
}
