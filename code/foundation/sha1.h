#pragma once
// SHA-1 (FIPS 180-4), fed in pieces. Git names the objects of most
// repositories by it; the Git inspection computes a blob's name with it.

#include "foundation/digest_blocks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class TSha1 {
public:
    TSha1();
    void Update(const void* data, size_t size);
    void Update(std::string_view text) { Update(text.data(), text.size()); }
    // The digest; the object is spent afterwards.
    std::array<uint8_t, 20> Final();
    // The digest as 40 lower-case hexadecimal digits.
    std::string FinalHex();

private:
    void Transform(const uint8_t* block);

    std::array<uint32_t, 5> fState;
    TDigestBlocks fBlocks;
};

// The lower-case hexadecimal SHA-1 of the bytes.
std::string Sha1Hex(std::string_view bytes);

} // namespace bh
