#pragma once
// The OEM code page of FAT short names: code page 437, a fixed table rather
// than the locale's, so that a volume reads the same everywhere.

#include <string>
#include <string_view>

namespace bh {

// The bytes as UTF-8; bytes below 0x80 are ASCII (control characters stay
// control characters).
std::string OemToString(std::string_view bytes);

} // namespace bh
