#pragma once
// The forms in which the content search looks for a text.

#include "foundation/enum_set.h"

#include <cstdint>

namespace bh {

enum TSearchMatch : uint8_t {
    smAnsi,            // one byte per UTF-16 code unit: its low eight bits
    smUtf8,            // the UTF-8 bytes
    smUcs2,            // the UTF-16 little-endian bytes
    smHex,             // a byte string written in hexadecimal
    smCaseInsensitive, // folds case in the ANSI and UTF-16 forms only
};

using TSearchMatches = TEnumSet<TSearchMatch>;

} // namespace bh
