#include "platform/shell_link.h"

#include "platform/sealed_memory_file.h"
#include "platform/small_file.h"

#include <liblnk.h>
#include <memory>
#include <vector>

namespace bh {

namespace {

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
    if (sizeOf(file, &size, nullptr) != 1 || size == 0 || size > static_cast<size_t>(kMaxShellLinkSize))
        return {};
    std::vector<uint8_t> buffer(size);
    if (textOf(file, buffer.data(), buffer.size(), nullptr) != 1)
        return {};
    buffer.back() = 0;
    return std::string(reinterpret_cast<const char*>(buffer.data()));
}

} // namespace

DWORD ParseShellLink(const std::string& bytes, TShellLink& link) {
    link = {};
    if (static_cast<int64_t>(bytes.size()) > kMaxShellLinkSize)
        return ERROR_BAD_FORMAT;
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
    link.TargetPath = ReadText(file.File, liblnk_file_get_utf8_local_path_size, liblnk_file_get_utf8_local_path);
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
