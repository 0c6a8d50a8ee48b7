#pragma once
// A stream over bytes held in memory.

#include "platform/stream.h"

#include <string>

namespace bh {

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : fBytes(std::move(bytes)) {}

    size_t Read(void* buffer, size_t count) override;
    // Writing past the end grows the stream (a gap fills with zeros).
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(fBytes.size()); }
    void SetSize(int64_t size) override;

    const std::string& GetBytes() const { return fBytes; }

private:
    std::string fBytes;
    size_t fPosition = 0;
};

} // namespace bh
