/*
 * Puts a read-only buffer in front of another stream, with Peek and Skip to look ahead without
 * consuming. The buffer holds fFilled bytes of the source from offset fBufferStart, and fNext
 * marks the next unread one, so the caller's position is fBufferStart + fNext while the source
 * itself stands at the end of the buffered bytes. Moving the source from elsewhere would break
 * that relation.
 */
#include "foundation/buffered_read_stream.h"

#include "platform/exceptions.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace bh {

// At least one byte of buffer is needed for a refill to make progress. The size is taken once, so
// seeking from the end uses the length at construction.
TBufferedReadStream::TBufferedReadStream(TStream& source, size_t bufferSize)
    : fSource(source), fBuffer(std::max<size_t>(bufferSize, 1)), fSize(source.GetSize()),
      fBufferStart(source.GetPosition()) {}

size_t TBufferedReadStream::Read(void* buffer, size_t count) {
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (fNext == fFilled) {
            fBufferStart += static_cast<int64_t>(fFilled);
            fNext = 0;
            fFilled = 0;
            // A large read goes past the buffer.
            if (count - done >= fBuffer.size()) {
                // The buffer is empty here, so advancing fBufferStart alone keeps the position
                // right. A short read is returned as it is, without another try.
                const size_t n = fSource.Read(out + done, count - done);
                fBufferStart += static_cast<int64_t>(n);
                return done + n;
            }
            fFilled = fSource.Read(fBuffer.data(), fBuffer.size());
            if (fFilled == 0)
                break;
        }
        const size_t n = std::min(count - done, fFilled - fNext);
        std::memcpy(out + done, fBuffer.data() + fNext, n);
        fNext += n;
        done += n;
    }
    return done;
}

std::span<const char> TBufferedReadStream::Peek(size_t wanted) {
    // The result may hold more than was wanted, or less at the end of the source or when the
    // buffer is smaller. Refilling overwrites the bytes behind an earlier span.
    if (fFilled - fNext < wanted && fFilled - fNext < fBuffer.size()) {
        // What is left moves to the front, and the buffer fills up behind it.
        std::memmove(fBuffer.data(), fBuffer.data() + fNext, fFilled - fNext);
        fBufferStart += static_cast<int64_t>(fNext);
        fFilled -= fNext;
        fNext = 0;
        while (fFilled < std::min(wanted, fBuffer.size())) {
            const size_t n = fSource.Read(fBuffer.data() + fFilled, fBuffer.size() - fFilled);
            if (n == 0)
                break;
            fFilled += n;
        }
    }
    return {fBuffer.data() + fNext, fFilled - fNext};
}

void TBufferedReadStream::Skip(size_t count) {
    assert(count <= fFilled - fNext);
    fNext += count;
}

size_t TBufferedReadStream::Write(const void*, size_t) {
    throw EWriteError("Stream write error");
}

void TBufferedReadStream::SetSize(int64_t) {
    throw EStreamError("Stream size error");
}

int64_t TBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t current = fBufferStart + static_cast<int64_t>(fNext);
    const int64_t base = origin == TSeekOrigin::Beginning ? 0
                         : origin == TSeekOrigin::Current ? current
                                                          : fSize;
    const int64_t target = base + offset;
    if (target < 0)
        throw EStreamError("Stream seek error");
    // The end of the buffer counts as inside: fNext then equals fFilled, and the next read refills
    // from there.
    if (target >= fBufferStart && target <= fBufferStart + static_cast<int64_t>(fFilled)) {
        fNext = static_cast<size_t>(target - fBufferStart);
        return target;
    }
    fSource.SetPosition(target);
    fBufferStart = target;
    fFilled = 0;
    fNext = 0;
    return target;
}

} // namespace bh
