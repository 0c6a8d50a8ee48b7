/*
 * Extracts a shortcut's target and arguments by letting liblnk open a sealed in-memory copy of the
 * bytes. ReadShellLink loads the file under a size limit and passes it to ParseShellLink, which
 * walks the declared block sizes before liblnk sees anything. A text that is missing or unreadable
 * comes back empty and does not fail the parse.
 */
#include "platform/shell_link.h"

#include "platform/sealed_memory_file.h"
#include "platform/small_file.h"

#include <liblnk.h>
#include <memory>
#include <vector>

namespace bh {

namespace {

// Owns the liblnk handle: closes it only if the open succeeded, then frees it, on every way out of
// the parse.
struct TLinkFile {
    liblnk_file_t* File = nullptr;
    bool Opened = false;
    ~TLinkFile() {
        if (Opened)
            liblnk_file_close(File, nullptr);
        if (File)
            liblnk_file_free(&File, nullptr);
    }
};

using TSizeFunc = int (*)(liblnk_file_t*, size_t*, liblnk_error_t**);
using TTextFunc = int (*)(liblnk_file_t*, uint8_t*, size_t, liblnk_error_t**);

// A UTF-8 string of the link; "" when it has none or it cannot be read.
std::string ReadText(liblnk_file_t* file, TSizeFunc sizeOf, TTextFunc textOf) {
    size_t size = 0;
    // The size comes from the file's content, so it is bounded before the buffer is allocated.
    if (sizeOf(file, &size, nullptr) != 1 || size == 0 || size > static_cast<size_t>(kMaxShellLinkSize))
        return {};
    std::vector<uint8_t> buffer(size);
    if (textOf(file, buffer.data(), buffer.size(), nullptr) != 1)
        return {};
    // Guarantees a terminator inside the buffer, since the string below is built up to the first
    // NUL.
    buffer.back() = 0;
    return std::string(reinterpret_cast<const char*>(buffer.data()));
}

// The caller must have checked that `count` bytes, at most 4, exist at `pos`. Bytes 34 12 (hex)
// give 0x34 | 0x1200 = 0x1234; the cast to uint8_t prevents sign extension.
uint32_t ReadLittleEndian(const std::string& bytes, size_t pos, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[pos + i])) << (8 * i);
    return value;
}

// liblnk allocates what a block's size field declares before it reads the
// block, so a few bytes can ask it for 4 GiB: every size that can run past
// the end of the file is refused first.
bool HasBlockSizesWithinFile(const std::string& bytes) {
    constexpr size_t kHeaderSize = 76;
    const size_t size = bytes.size();
    if (size < kHeaderSize)
        return false;
    const uint32_t flags = ReadLittleEndian(bytes, 20, 4);
    size_t pos = kHeaderSize;
    // `pos` never passes `size`, so the subtraction cannot wrap, whereas `pos + count` might
    // overflow.
    auto fits = [&](size_t count) { return count <= size - pos; };
    if (flags & 0x1) { // HasLinkTargetIDList
        // This size leaves out its own two bytes: a value of 20 moves `pos` by 22. The size is
        // read only once its two bytes are known to exist.
        if (!fits(2) || !fits(2 + ReadLittleEndian(bytes, pos, 2)))
            return false;
        pos += 2 + ReadLittleEndian(bytes, pos, 2);
    }
    if (flags & 0x2) { // HasLinkInfo
        if (!fits(4))
            return false;
        const uint32_t linkInfoSize = ReadLittleEndian(bytes, pos, 4);
        // Unlike the list above, this size includes its own four bytes, so a value below 4 is
        // invalid.
        if (linkInfoSize < 4 || !fits(linkInfoSize))
            return false;
        pos += linkInfoSize;
    }
    const size_t unit = (flags & 0x80) ? 2 : 1; // IsUnicode
    // The strings present follow each other in the order of these flags. Each count is in
    // characters: 5 characters take 2 + 5 = 7 bytes, or 2 + 10 = 12 in Unicode.
    for (uint32_t stringFlag : {0x4u, 0x8u, 0x10u, 0x20u, 0x40u}) {
        if (!(flags & stringFlag))
            continue;
        if (!fits(2) || !fits(2 + unit * ReadLittleEndian(bytes, pos, 2)))
            return false;
        pos += 2 + unit * ReadLittleEndian(bytes, pos, 2);
    }
    // Each pass moves at least 4 bytes, so the walk ends. Fewer than 4 bytes left over are
    // accepted as the end.
    while (fits(4)) {
        const uint32_t blockSize = ReadLittleEndian(bytes, pos, 4);
        if (blockSize < 4)
            break; // the terminal block
        if (!fits(blockSize))
            return false;
        pos += blockSize;
    }
    return true;
}

} // namespace

DWORD ParseShellLink(const std::string& bytes, TShellLink& link) {
    link = {};
    if (static_cast<int64_t>(bytes.size()) > kMaxShellLinkSize || !HasBlockSizesWithinFile(bytes))
        return ERROR_BAD_FORMAT;
    // Declared before `file` so that it is destroyed after it: the path liblnk opens goes through
    // this descriptor.
    TUniqueFd memory;
    if (DWORD e = CreateSealedMemoryFile("brenhavel-lnk", bytes, memory))
        return e;
    TLinkFile file;
    if (liblnk_file_initialize(&file.File, nullptr) != 1)
        return ERROR_NOT_ENOUGH_MEMORY;
    const std::string path = GetSealedMemoryFilePath(memory);
    if (liblnk_file_open(file.File, path.c_str(), LIBLNK_OPEN_READ, nullptr) != 1)
        return ERROR_BAD_FORMAT;
    file.Opened = true;
    link.TargetPath =
        ReadText(file.File, liblnk_file_get_utf8_local_path_size, liblnk_file_get_utf8_local_path);
    if (link.TargetPath.empty())
        link.TargetPath =
            ReadText(file.File, liblnk_file_get_utf8_relative_path_size, liblnk_file_get_utf8_relative_path);
    link.Arguments = ReadText(file.File, liblnk_file_get_utf8_command_line_arguments_size,
                              liblnk_file_get_utf8_command_line_arguments);
    return ERROR_SUCCESS;
}

DWORD ReadShellLink(const std::string& path, TShellLink& link) {
    link = {};
    std::string bytes;
    if (DWORD e = ReadSmallFile(path, kMaxShellLinkSize, bytes))
        return e;
    return ParseShellLink(bytes, link);
}

} // namespace bh
