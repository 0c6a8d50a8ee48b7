#pragma once
// Bytes handed to a library that insists on opening a file by name: copied
// into an anonymous memory file that is sealed against every change, so the
// library reads exactly what was checked, whatever happens to the original
// file meanwhile. The library opens it as GetSealedMemoryFilePath(fd).

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class TReadOnlyFile;

// A sealed memory file holding `bytes`.
DWORD CreateSealedMemoryFile(const char* name, std::string_view bytes, TUniqueFd& fd);
// A sealed memory file holding the open file's content (at most the size it
// had when opened; a file that shrank gives a shorter copy).
DWORD CopyToSealedMemoryFile(const char* name, const TReadOnlyFile& file, TUniqueFd& fd);

// "/proc/self/fd/N".
std::string GetSealedMemoryFilePath(const TUniqueFd& fd);

} // namespace bh
