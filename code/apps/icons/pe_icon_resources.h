#pragma once
// Icons inside Windows executables and libraries: the icon group of the
// resource section chosen by an icon index, assembled with its images into
// the bytes of an .ico file. Every offset and size is checked against the
// image; a resource tree that points back into itself is refused.

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// Files above this size are not read as executables.
constexpr size_t kMaxPeImageSize = 8 * 1024 * 1024;
// An icon group lists at most this many images.
constexpr size_t kMaxIconGroupEntries = 256;

enum class TPeIconError : uint8_t {
    None,
    NotPe,     // no MZ or PE header, or an image above kMaxPeImageSize
    Truncated, // an offset or size runs past the image or its section
    Loop,      // a resource directory is reached twice
    NoIcon,    // no icon group at that index, or none of its images found
};

// The icon group at iconIndex (0 and above: the n-th group in resource order;
// below 0: the group whose resource id is -iconIndex), as .ico bytes.
TPeIconError ExtractPeIcon(std::string_view image, int32_t iconIndex, std::string& icoBytes);

} // namespace bh
