#pragma once
// A stream over a file. A name is never followed when it is a symbolic link,
// and only a regular file is opened: a FIFO, a device or a folder put under
// the name is refused without being waited for.

#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/stream.h"
#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <memory>
#include <string>

namespace bh {

enum class TFileMode : uint8_t {
    // Creates the file, or empties an existing one when it is ours and has no
    // other name (another user's file, or one hard-linked elsewhere, is
    // refused); for reading and writing.
    Create,
    OpenRead,  // an existing file, reading only
    OpenWrite, // an existing file, writing only
    OpenReadWrite,
    // An existing file, emptied, writing only; like Create, only when it is
    // ours and has no other name.
    OpenRewrite,
};

class TFileStream : public TStream {
public:
    // Raises EFCreateError or EFOpenError ("Cannot open file \"path\". <system text>");
    // the text of a symbolic link is ERROR_CANT_RESOLVE_FILENAME's, of
    // anything else that is no regular file ERROR_ACCESS_DENIED's.
    TFileStream(const std::string& fileName, TFileMode mode);
    // The same without raising: ERROR_SUCCESS with the stream, or the Win32 code.
    static DWORD TryOpen(const std::string& fileName, TFileMode mode, std::unique_ptr<TFileStream>& stream);

    // Raise EReadError or EWriteError when the system call fails.
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t size) override;

    const std::string& GetFileName() const { return fFileName; }

    // Flushes the file's data and metadata to the disk.
    DWORD FlushToDisk();
    // Starts writing the range's data to the disk without waiting for it, so
    // that a later flush finds little left to do.
    void StartWritingToDisk(int64_t offset, int64_t length);
    // Sets the file's last-write time, leaving its access time.
    DWORD SetLastWriteTime(const FILETIME& lastWriteTime);
    // Sets the open file's permission bits.
    DWORD SetMode(uint32_t mode);
    // The open file's status now.
    DWORD GetStatus(TFileStatus& status) const;

protected:
    // A stream over a regular file already open for reading and writing.
    TFileStream(TUniqueFd fd, std::string fileName);
    int GetHandle() const { return fFd.Get(); }

private:
    std::string fFileName;
    TUniqueFd fFd;
};

} // namespace bh
