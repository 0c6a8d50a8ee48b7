#pragma once
// Windows shortcut files (.lnk) written by the tests: the 76-byte header, a
// LinkInfo block with the local base path, and the arguments as Unicode
// string data.

#include <string>

namespace bh::test {

std::string ShellLinkBytes(const std::string& localBasePath, const std::string& arguments);

} // namespace bh::test
