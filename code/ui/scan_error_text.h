#pragma once
// The text the error list shows for a scan error that carries no message of
// its own.

#include <cstdint>
#include <string>

namespace bh {

// The unexpectedly empty scan has a text of its own; any other code gives
// the system's text for it, or "Unknown error (%d)" with the code as a signed
// 32-bit number when there is none.
std::string FormatScanErrorText(uint32_t code);

} // namespace bh
