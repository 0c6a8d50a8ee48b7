#pragma once

#include <string>

namespace bh {

// The path itself when no file of that name exists, else the first free
// "folder/base (n).ext" for n = 1, 2, ... (the extension from the name's last
// "."). A folder of the name does not count; a symbolic link counts by its
// target. Nothing is created or reserved.
std::string MakeUniqueFileName(const std::string& fileName);

// The n-th name of that sequence: the path itself for 0, else "folder/base (n).ext".
std::string NumberedFileName(const std::string& fileName, int n);

} // namespace bh
