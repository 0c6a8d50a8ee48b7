/*
 * Computes SHA-256 over data that arrives in pieces. Update and Final pass it through fBlocks,
 * which calls Transform for each block, and Transform adds the result of 64 rounds to fState. The
 * constructor decides once per object whether the rounds run on the processor's SHA instructions
 * or in portable code. Both ways keep fState in the same order, a to h, so Final need not know
 * which one ran.
 */
#include "foundation/sha256.h"

#include "foundation/hex_text.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace bh {

namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t Rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

#if defined(__x86_64__)
// The processor's SHA extensions: the same rounds, several times faster.
bool HasShaInstructions() {
    // The second query overwrites all four registers, so the SHA bit has to be tested before it.
    // SSE4.1 and SSSE3 are needed as well, for the blend and for the byte shuffle and align steps.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & bit_SHA) == 0)
        return false;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_1) != 0 && (c & bit_SSSE3) != 0;
}

// One block through the SHA extensions: the state as the instructions keep
// it (ABEF and CDGH), the message four words at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void TransformWithShaInstructions(std::array<uint32_t, 8>& state,
                                                                              const uint8_t* block) {
    // Reverses the bytes within each 32-bit lane, since the message is big-endian and the
    // processor loads little-endian: 61 62 63 80 becomes 0x61626380.
    const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // The state is stored as a to h, but the round instruction wants a, b, e, f in one register
    // and c, d, g, h in the other. These four steps regroup it, and the shuffles after the rounds
    // undo them.
    dcba = _mm_shuffle_epi32(dcba, 0xB1);
    hgfe = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i words[4];
    for (int i = 0; i < 4; ++i)
        words[i] =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byteOrder);
    // Each group runs four rounds, so 16 groups make 64. words is a ring of the latest 16 message
    // words.
    for (int group = 0; group < 16; ++group) {
        __m128i message = _mm_add_epi32(
            words[group % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
        // Two rounds use the two low lanes of message. The result is the new ABEF, while the old
        // ABEF becomes the new CDGH, so the variables swap roles here and the second call swaps
        // them back.
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        // Brings the two high lanes down for the other two rounds.
        message = _mm_shuffle_epi32(message, 0x0E);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        // The words of group + 4, from groups group .. group + 3.
        if (group < 12) {
            // Group 0 has used W0 to W3 and replaces them with W16 to W19. The align step supplies
            // W9 to W12, the words seven places back. Group 11 makes W60 to W63, so later groups
            // need no new words.
            __m128i next = _mm_sha256msg1_epu32(words[group % 4], words[(group + 1) % 4]);
            next = _mm_add_epi32(next, _mm_alignr_epi8(words[(group + 3) % 4], words[(group + 2) % 4], 4));
            words[group % 4] = _mm_sha256msg2_epu32(next, words[(group + 3) % 4]);
        }
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

} // namespace

TSha256::TSha256(TSha256Rounds rounds)
    : fState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {
#if defined(__x86_64__)
    // The processor is asked once per process; the language makes this initialization thread-safe.
    static const bool hasShaInstructions = HasShaInstructions();
    // Must stay false without the extensions, as running their instructions would then raise an
    // illegal-instruction fault.
    fWithInstructions = rounds == TSha256Rounds::srFastest && hasShaInstructions;
#else
    (void)rounds;
#endif
}

void TSha256::Transform(const uint8_t* block) {
#if defined(__x86_64__)
    if (fWithInstructions)
        return TransformWithShaInstructions(fState, block);
#endif
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    // Each new word depends on those 2, 7, 15 and 16 places back, so W16 draws on W14, W9, W1 and
    // W0. Sums wrap modulo 2^32, which the algorithm requires and unsigned arithmetic guarantees.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = fState[0], b = fState[1], c = fState[2], d = fState[3];
    uint32_t e = fState[4], f = fState[5], g = fState[6], h = fState[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 =
            h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // Both sums are taken before the shift, because it overwrites the values they read. Going
        // from h down to a keeps each old value until it has been copied.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    fState[0] += a;
    fState[1] += b;
    fState[2] += c;
    fState[3] += d;
    fState[4] += e;
    fState[5] += f;
    fState[6] += g;
    fState[7] += h;
}

void TSha256::Update(const void* data, size_t size) {
    fBlocks.Update(data, size, [this](const uint8_t* block) { Transform(block); });
}

std::array<uint8_t, 32> TSha256::Final() {
    // This can still change fState, so the digest is taken afterwards.
    fBlocks.Finish([this](const uint8_t* block) { Transform(block); });
    std::array<uint8_t, 32> digest{};
    // Written high byte first: 0x6a09e667 becomes 6a 09 e6 67.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(fState[i] >> (24 - 8 * j));
    return digest;
}

std::string TSha256::FinalHex() {
    return LowerHexText(Final());
}

std::string Sha256Hex(std::string_view bytes) {
    TSha256 hash;
    hash.Update(bytes);
    return hash.FinalHex();
}

} // namespace bh
