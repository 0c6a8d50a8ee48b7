#include "foundation/buffered_read_stream.h"
#include "foundation/memory_stream.h"

#include <gtest/gtest.h>
#include <string>

namespace bh {
namespace {

std::string Bytes(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>('a' + i % 26));
    return bytes;
}

// Peeked bytes are the stream's next ones, wherever the buffer stands, and
// reads, skips and seeks keep one position.
TEST(BufferedReadStream, PeekedBytesAreTheNextOnesWhereverTheBufferStands) {
    const std::string data = Bytes(100);
    TMemoryStream source(data);
    TBufferedReadStream stream(source, 16);
    size_t position = 0;
    char out[8];
    for (int step = 0; position < data.size(); ++step) {
        const size_t wanted = 1 + step % 16;
        const std::span<const char> next = stream.Peek(wanted);
        ASSERT_GE(next.size(), std::min(wanted, data.size() - position)) << step;
        ASSERT_EQ(std::string(next.data(), next.size()), data.substr(position, next.size())) << step;
        if (step % 3 == 0) {
            const size_t n = stream.Read(out, std::min<size_t>(sizeof out, data.size() - position));
            ASSERT_EQ(std::string(out, n), data.substr(position, n));
            position += n;
        } else {
            const size_t n = std::min(next.size(), wanted);
            stream.Skip(n);
            position += n;
        }
        ASSERT_EQ(stream.GetPosition(), static_cast<int64_t>(position));
    }
    EXPECT_TRUE(stream.Peek(4).empty());

    // Back to an earlier byte, and more than the buffer holds asked for.
    stream.SetPosition(30);
    const std::span<const char> again = stream.Peek(64);
    EXPECT_EQ(again.size(), 16u);
    EXPECT_EQ(std::string(again.data(), again.size()), data.substr(30, 16));
    stream.Skip(5);
    EXPECT_EQ(stream.Read(out, 1), 1u);
    EXPECT_EQ(out[0], data[35]);
}

} // namespace
} // namespace bh
