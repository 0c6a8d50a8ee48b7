#pragma once
// The text the error list shows for a scan error that carries no message of
// its own.

#include <cstdint>
#include <string>

namespace bh {

// The unexpectedly empty scan has a text of its own; any other code gives
// the system's text for it, or its cause in words when there is none.
std::string FormatScanErrorText(uint32_t code);

} // namespace bh
