#pragma once
// Sizes and counts as the user reads them: units of 1,024 with one decimal,
// counts grouped in threes, both with the user's separators.

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// "%d bytes" below 1 KB ("1 byte"), else "%.1f KB", "MB", "GB" or "TB" (the unit chosen
// before rounding, halves rounded up). With showSign a "+" or "-" goes in
// front of non-zero values; without it a negative value prints as its magnitude.
std::string FormatByteSize(int64_t value, bool showSign = false);

// "#,##0": all digits grouped in threes, a leading "-" for negative values.
std::string FormatCount(int64_t value);

// The noun that fits the count, for a count shown apart (a spin box's unit).
std::string_view NounFor(int64_t value, std::string_view singular, std::string_view plural);
// The count and the noun that fits it: "1 error", "2 errors", "1,024 files".
std::string FormatCountOf(int64_t value, std::string_view singular, std::string_view plural);

} // namespace bh
