#include "foundation/sha1.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace bh {

namespace {

constexpr uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

} // namespace

TSha1::TSha1() : fState{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

void TSha1::Transform(const uint8_t* block) {
    uint32_t w[80];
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
    assert(!fFinished && "a finished digest takes no more bytes");
    const auto* bytes = static_cast<const uint8_t*>(data);
    fLength += size;
    if (fBuffered > 0) {
        const size_t take = std::min(size, fBuffer.size() - fBuffered);
        std::memcpy(fBuffer.data() + fBuffered, bytes, take);
        fBuffered += take;
        bytes += take;
        size -= take;
        if (fBuffered < fBuffer.size())
            return;
        Transform(fBuffer.data());
        fBuffered = 0;
    }
    for (; size >= 64; bytes += 64, size -= 64)
        Transform(bytes);
    if (size > 0) {
        std::memcpy(fBuffer.data(), bytes, size);
        fBuffered = size;
    }
}

std::array<uint8_t, 20> TSha1::Final() {
    assert(!fFinished);
    const uint64_t bits = fLength * 8;
    const uint8_t pad = 0x80;
    Update(&pad, 1);
    const uint8_t zero = 0;
    while (fBuffered != 56)
        Update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(length, 8);
    assert(fBuffered == 0);
    fFinished = true;
    std::array<uint8_t, 20> digest{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(fState[i] >> (24 - 8 * j));
    return digest;
}

std::string TSha1::FinalHex() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(40);
    for (uint8_t byte : Final()) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

std::string Sha1Hex(std::string_view bytes) {
    TSha1 hash;
    hash.Update(bytes);
    return hash.FinalHex();
}

} // namespace bh
