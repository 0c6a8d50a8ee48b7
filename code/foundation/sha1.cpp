/*
 * Computes SHA-1 over data that arrives in pieces. Update passes the bytes to fBlocks, which calls
 * Transform for each block; Transform mixes 64 bytes into fState, and Final writes that state out
 * as the digest.
 */
#include "foundation/sha1.h"

#include "foundation/hex_text.h"

namespace bh {

namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined for a 32-bit value.
constexpr uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

} // namespace

TSha1::TSha1() : fState{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

void TSha1::Transform(const uint8_t* block) {
    uint32_t w[80];
    // Words are read high byte first on any processor: 61 62 63 80 becomes 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = fState[0], b = fState[1], c = fState[2], d = fState[3], e = fState[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f = 0, k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    fState[0] += a;
    fState[1] += b;
    fState[2] += c;
    fState[3] += d;
    fState[4] += e;
}

void TSha1::Update(const void* data, size_t size) {
    fBlocks.Update(data, size, [this](const uint8_t* block) { Transform(block); });
}

std::array<uint8_t, 20> TSha1::Final() {
    // Finish may still run Transform, so the state is read only after it.
    fBlocks.Finish([this](const uint8_t* block) { Transform(block); });
    std::array<uint8_t, 20> digest{};
    // High byte first again: a state word 0x67452301 becomes the bytes 67 45 23 01.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(fState[i] >> (24 - 8 * j));
    return digest;
}

std::string TSha1::FinalHex() {
    return LowerHexText(Final());
}

std::string Sha1Hex(std::string_view bytes) {
    TSha1 hash;
    hash.Update(bytes);
    return hash.FinalHex();
}

} // namespace bh
