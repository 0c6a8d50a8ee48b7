#pragma once
// SHA-256 (FIPS 180-4), fed in pieces. The Git inspection hashes the state
// of a repository and the files of its manifest with it.

#include "foundation/digest_blocks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// The fastest rounds the processor has (its SHA extensions where there are
// some), or the portable ones.
enum class TSha256Rounds { srFastest, srPortable };

class TSha256 {
public:
    explicit TSha256(TSha256Rounds rounds = TSha256Rounds::srFastest);
    void Update(const void* data, size_t size);
    void Update(std::string_view text) { Update(text.data(), text.size()); }
    // The digest; the object is spent afterwards.
    std::array<uint8_t, 32> Final();
    // The digest as 64 lower-case hexadecimal digits.
    std::string FinalHex();

private:
    void Transform(const uint8_t* block);

    std::array<uint32_t, 8> fState;
    TDigestBlocks fBlocks;
    bool fWithInstructions = false;
};

// The lower-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);

} // namespace bh
