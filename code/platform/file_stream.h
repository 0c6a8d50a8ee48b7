#pragma once
// A stream over a file.

#include "platform/stream.h"
#include "platform/unique_fd.h"

#include <string>

namespace bh {

enum class TFileMode : uint8_t {
    Create,    // creates or empties the file, for reading and writing
    OpenRead,  // an existing file, reading only
    OpenWrite, // an existing file, writing only
    OpenReadWrite,
    OpenRewrite, // an existing file, emptied, writing only; never through a symbolic link
};

class TFileStream : public TStream {
public:
    // Raises EFCreateError or EFOpenError ("Cannot open file \"path\". <system text>").
    TFileStream(const std::string& fileName, TFileMode mode);

    // Raise EReadError or EWriteError when the system call fails.
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t size) override;

    const std::string& GetFileName() const { return fFileName; }

private:
    std::string fFileName;
    TUniqueFd fFd;
};

} // namespace bh
