/*
 * Keeps one position over a byte string, shared by reads, writes and seeks. Seek may put it past
 * the end without changing the size. A read there returns 0, and the next non-empty write fills
 * the gap first.
 */
#include "foundation/memory_stream.h"

#include "platform/exceptions.h"

#include <algorithm>
#include <cstring>

namespace bh {

size_t TMemoryStream::Read(void* buffer, size_t count) {
    if (fPosition >= fBytes.size())
        return 0;
    size_t n = std::min(count, fBytes.size() - fPosition);
    std::memcpy(buffer, fBytes.data() + fPosition, n);
    fPosition += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0)
        return 0;
    // Without this, the unsigned subtraction below would wrap around for a position past the end.
    if (fPosition > fBytes.size())
        fBytes.resize(fPosition);
    // Bytes past the end are appended, never zero-filled first.
    const size_t overwritten = std::min(count, fBytes.size() - fPosition);
    // With 5 bytes held, position 3 and count 4, two bytes are overwritten, two appended, and the
    // size becomes 7.
    std::memcpy(fBytes.data() + fPosition, buffer, overwritten);
    fBytes.append(static_cast<const char*>(buffer) + overwritten, count - overwritten);
    fPosition += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::Beginning ? 0
                   : origin == TSeekOrigin::Current ? static_cast<int64_t>(fPosition)
                                                    : static_cast<int64_t>(fBytes.size());
    int64_t target = base + offset;
    if (target < 0)
        throw EStreamError("Stream seek error");
    fPosition = static_cast<size_t>(target);
    return target;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0)
        throw EStreamError("Stream seek error");
    fBytes.resize(static_cast<size_t>(size));
    // A position beyond the new size moves back to the end.
    fPosition = std::min(fPosition, fBytes.size());
}

} // namespace bh
