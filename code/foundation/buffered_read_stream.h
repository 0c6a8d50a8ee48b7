#pragma once
// Reading another stream through a buffer, for parsers that take a few bytes
// at a time from a file. Reads and seeks only; the other stream is not used
// by anyone else meanwhile, and its size is taken once, at the start.

#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bh {

class TBufferedReadStream final : public TStream {
public:
    static constexpr size_t kDefaultBufferSize = 64 * 1024;

    explicit TBufferedReadStream(TStream& source, size_t bufferSize = kDefaultBufferSize);

    size_t Read(void* buffer, size_t count) override;
    // Raise EWriteError and EStreamError: nothing is written through here.
    size_t Write(const void* buffer, size_t count) override;
    void SetSize(int64_t size) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return fSize; }

    // The next bytes without taking them, at least `wanted` of them unless
    // the stream ends first or the buffer is smaller: a parser reads a record
    // in place and then skips it, instead of one Read per field.
    std::span<const char> Peek(size_t wanted);
    // Takes `count` of the bytes Peek gave.
    void Skip(size_t count);

private:
    TStream& fSource;
    std::vector<char> fBuffer;
    int64_t fSize = 0;
    int64_t fBufferStart = 0; // the source's position of fBuffer[0]; the source stands at its end
    size_t fFilled = 0;
    size_t fNext = 0;
};

} // namespace bh
