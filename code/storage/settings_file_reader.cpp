/*
 * Loads a small settings file into memory as one consistent snapshot or not at all. Both entry
 * points clear the output, open the file by path or below a pinned folder, and pass the handle
 * with its status at the open to one shared routine that reads it. That routine fills the output
 * only after its last check.
 */
#include "storage/settings_file_reader.h"

#include "platform/file_status.h"
#include "platform/read_only_file.h"

#include <algorithm>

namespace bh {

namespace {

// The whole of a file just opened, whose status at the open is `opened`.
DWORD ReadOpenedFile(const TReadOnlyFile& file, const TFileStatus& opened, const TSettingsFileLimits& limits,
                     const TReadCancellationCheck& isCancelled, std::string& bytes) {
    const int64_t size = file.GetSize();
    if (size < limits.MinimumSize || size > limits.MaximumSize)
        return ERROR_INVALID_DATA;
    std::string buffer(static_cast<size_t>(size), '\0');
    // A chunk size of 0 would ask for no bytes, leave `got` at 0 and fail a file that is not
    // empty, so at least one byte is read at a time.
    const size_t chunk = std::max<size_t>(limits.ChunkSize, 1);
    for (size_t done = 0; done < buffer.size();) {
        if (IsReadCancelled(isCancelled))
            return ERROR_CANCELLED;
        size_t wanted = std::min(chunk, buffer.size() - done), got = 0;
        if (file.ReadAt(static_cast<int64_t>(done), buffer.data() + done, wanted, got) != ERROR_SUCCESS ||
            got == 0)
            return ERROR_INVALID_DATA;
        // A read may bring less than was wanted; the next one starts where it ended. Only a read
        // of nothing fails.
        done += got;
    }
    // Compared with the status at the open, so a write between the chunks cannot pass off a
    // mixture of old and new bytes as the file.
    TFileStatus after;
    if (file.Stat(after) != ERROR_SUCCESS || static_cast<int64_t>(after.Size) != size ||
        !(after.LastWriteTime == opened.LastWriteTime))
        return ERROR_INVALID_DATA;
    bytes = std::move(buffer);
    return ERROR_SUCCESS;
}

} // namespace

bool ReadSettingsFileBytes(const std::string& path, const TSettingsFileLimits& limits,
                           const TReadCancellationCheck& isCancelled, std::string& bytes) {
    bytes.clear();
    if (path.empty() || IsReadCancelled(isCancelled))
        return false;
    TReadOnlyFile file;
    TFileStatus opened;
    if (file.Open(path, rpSequential, &opened) != ERROR_SUCCESS)
        return false;
    return ReadOpenedFile(file, opened, limits, isCancelled, bytes) == ERROR_SUCCESS;
}

DWORD ReadSettingsFileBytesIn(const TSafeDirectoryPathPin& folder, const std::string& name,
                              const TSettingsFileLimits& limits, const TReadCancellationCheck& isCancelled,
                              std::string& bytes) {
    bytes.clear();
    if (IsReadCancelled(isCancelled))
        return ERROR_CANCELLED;
    TReadOnlyFile file;
    TFileStatus opened;
    if (DWORD error = file.OpenIn(folder, name, rpSequential, &opened))
        return error;
    return ReadOpenedFile(file, opened, limits, isCancelled, bytes);
}

} // namespace bh
