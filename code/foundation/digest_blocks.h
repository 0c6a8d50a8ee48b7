#pragma once
// The 64-byte blocks that SHA-1 and SHA-256 take their input in: bytes are
// gathered until a block is full, and the end is padded with 0x80, zeros
// and the input's length in bits (big-endian). Each hash brings its block
// transform.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bh {

class TDigestBlocks {
public:
    template <typename TTransform> void Update(const void* data, size_t size, TTransform&& transform) {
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
            transform(fBuffer.data());
            fBuffered = 0;
        }
        for (; size >= fBuffer.size(); bytes += fBuffer.size(), size -= fBuffer.size())
            transform(bytes);
        if (size > 0) {
            std::memcpy(fBuffer.data(), bytes, size);
            fBuffered = size;
        }
    }

    // Pads the input and hands the last blocks to the transform.
    template <typename TTransform> void Finish(TTransform&& transform) {
        const uint64_t bits = fLength * 8;
        const uint8_t pad = 0x80;
        Update(&pad, 1, transform);
        const uint8_t zero = 0;
        while (fBuffered != fBuffer.size() - 8)
            Update(&zero, 1, transform);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        Update(length, 8, transform);
        assert(fBuffered == 0);
        fFinished = true;
    }

private:
    std::array<uint8_t, 64> fBuffer{};
    size_t fBuffered = 0;
    uint64_t fLength = 0;
    bool fFinished = false;
};

} // namespace bh
