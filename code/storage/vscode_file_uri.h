#pragma once
// The file URIs VS Code writes into its list of recently opened folders and
// into workspace files.

#include <string>
#include <string_view>

namespace bh {

enum class TFileUriForm : uint8_t {
    // "file://" and an absolute POSIX path: the path's bytes, which need
    // not be UTF-8; "\" is part of a name.
    Posix,
    // "file:///" and a drive path ("file:///c%3A/Users/dev" is c:\Users\dev).
    Windows,
};

// The percent-decoded path of a file URI ("file" in any letter case), with
// "." and ".." resolved and no trailing separator (a drive root keeps its
// "\"). False (with `path` empty) for another scheme, a host or a network
// path, a "%" not followed by two hexadecimal digits, a NUL, an empty or
// relative path, and for the Windows form text that is not UTF-8 or has no
// drive.
bool DecodeFileUri(std::string_view uri, TFileUriForm form, std::string& path);

} // namespace bh
