#pragma once
// Names a FAT32 or exFAT volume can hold but Windows cannot reach through
// its normal path. Such entries are counted; file operations on them are
// refused elsewhere.

#include <string_view>

namespace bh {

// A name that can stand as one component of a path: not "", "." or "..",
// and without "/" or NUL. Every tree refuses other names, whatever built it.
bool IsValidEntryName(std::string_view name);
// False for "", ".", "..", and names with a character below U+0020 or one of " * / : < > ? \ |.
bool HasValidWin32NameChars(std::string_view name);
// A control character or one of the nine that Windows refuses in names
// (double quote, * / : < > ? \ |).
bool IsForbiddenWin32NameChar(unsigned char c);
// Also false for a name ending in a blank or a dot, and for the device names
// (CON, PRN, AUX, NUL, CLOCK$, CONIN$, CONOUT$, COM1-9, LPT1-9 and COM/LPT
// with a superscript 1-3) before the first dot, trailing blanks removed.
bool IsWin32SafeName(std::string_view name);
// Every piece between "\" or "/" separators passes IsWin32SafeName; empty
// pieces are skipped, so "" and "/" are safe.
bool IsWin32SafePath(std::string_view path);

} // namespace bh
