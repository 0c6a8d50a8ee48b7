/*
 * Fills an anonymous memory file from a byte string or an open file, then seals it so that neither
 * size nor content can change. Both creators write before they seal, because a sealed file takes
 * no more writes, and both leave the caller's descriptor empty on failure.
 */
#include "platform/sealed_memory_file.h"

#include "platform/read_only_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace bh {

namespace {

constexpr size_t kCopyChunk = size_t{1} << 20;

DWORD WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the data, hence the loop; a result of 0 is an error, as
        // retrying it could go on forever.
        if (n <= 0)
            return n < 0 ? LastWin32Error() : ERROR_WRITE_FAULT;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return ERROR_SUCCESS;
}

DWORD CreateMemoryFile(const char* name, TUniqueFd& fd) {
    // Without MFD_ALLOW_SEALING the later F_ADD_SEALS would be refused.
    fd.Reset(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    return fd ? ERROR_SUCCESS : LastWin32Error();
}

DWORD Seal(TUniqueFd& fd) {
    if (::fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        DWORD e = LastWin32Error();
        fd.Reset();
        return e;
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD CreateSealedMemoryFile(const char* name, std::string_view bytes, TUniqueFd& fd) {
    if (DWORD e = CreateMemoryFile(name, fd))
        return e;
    if (DWORD e = WriteAll(fd.Get(), bytes.data(), bytes.size())) {
        fd.Reset();
        return e;
    }
    return Seal(fd);
}

DWORD CopyToSealedMemoryFile(const char* name, const TReadOnlyFile& file, TUniqueFd& fd) {
    if (DWORD e = CreateMemoryFile(name, fd))
        return e;
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    int64_t offset = 0;
    while (offset < file.GetSize()) {
        // A file of 2.5 MiB is copied as 1 MiB, 1 MiB and 512 KiB.
        size_t want = static_cast<size_t>(std::min<int64_t>(kCopyChunk, file.GetSize() - offset));
        size_t got = 0;
        DWORD e = file.ReadAt(offset, buffer.get(), want, got);
        if (e == ERROR_SUCCESS && got > 0)
            e = WriteAll(fd.Get(), buffer.get(), got);
        if (e) {
            fd.Reset();
            return e;
        }
        if (got == 0)
            break;
        offset += static_cast<int64_t>(got);
    }
    return Seal(fd);
}

// The path works only in this process and while `fd` stays open.
std::string GetSealedMemoryFilePath(const TUniqueFd& fd) {
    return "/proc/self/fd/" + std::to_string(fd.Get());
}

} // namespace bh
