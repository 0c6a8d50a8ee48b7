#pragma once
// The text Windows gives for an error code, as the clean-up handlers' callers
// show it.

#include <cstdint>
#include <string>

namespace bh {

// The system's message text of a Win32 code or an HRESULT (one of Win32's
// own, or of the component model's), without trailing line breaks; a
// sentence without the number for a code without a text.
std::string FormatWindowsError(uint32_t code);

} // namespace bh
