#pragma once
// Sizes and counts as the user reads them: units of 1,024 with one decimal,
// counts grouped in threes, both with the user's separators.

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// "%d bytes" below 1 KB, else "%.1f KB", "MB", "GB" or "TB" (the unit chosen
// before rounding, halves rounded up). With showSign a "+" or "-" goes in
// front of non-zero values; without it a negative value prints as its magnitude.
std::string FormatByteSize(int64_t value, bool showSign = false);

// "#,##0": all digits grouped in threes, a leading "-" for negative values.
std::string FormatCount(int64_t value);

// The count as FormatCount gives it and the words for one or for any other
// number: "1 file", "0 files", "1,200 files".
std::string FormatCountOf(int64_t value, std::string_view one, std::string_view many);

} // namespace bh
