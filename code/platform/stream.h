#pragma once
// A byte stream: reads and writes at a position that moves on by the bytes
// transferred. Memory and file streams implement it.

#include <cstddef>
#include <cstdint>

namespace bh {

enum class TSeekOrigin : uint8_t { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to `count` bytes; fewer only at the end of the stream.
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes up to `count` bytes and returns how many were written.
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Moves the position and returns the new one; raises EStreamError for a
    // position before the start.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize() = 0;
    virtual void SetSize(int64_t size) = 0;

    int64_t GetPosition() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }
};

} // namespace bh
