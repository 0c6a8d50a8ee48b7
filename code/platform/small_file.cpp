/*
 * Loads a whole file into a string, refusing one over the limit before allocating for it, and
 * fills the caller's string only after a successful read.
 */
#include "platform/small_file.h"

#include "platform/read_only_file.h"

namespace bh {

DWORD ReadSmallFile(const std::string& path, int64_t maxSize, std::string& bytes) {
    bytes.clear();
    TReadOnlyFile file;
    if (DWORD e = file.Open(path, rpSequential))
        return e;
    if (file.GetSize() > maxSize)
        return ERROR_MORE_DATA;
    std::string data(static_cast<size_t>(file.GetSize()), '\0');
    size_t read = 0;
    if (DWORD e = file.ReadAt(0, data.data(), data.size(), read))
        return e;
    // Cuts off the zero padding when fewer bytes were read than the size announced.
    data.resize(read);
    bytes = std::move(data);
    return ERROR_SUCCESS;
}

} // namespace bh
