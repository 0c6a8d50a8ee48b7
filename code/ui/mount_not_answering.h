#pragma once
// What a window says once the disk a command waits on has not answered for
// a few seconds: the mount holding the path (the path itself when the mount
// table names none), read from the mount table alone.

#include <string>

namespace bh {

// "<mount> does not answer. Cancel stops waiting for it."
std::string FormatMountNotAnswering(const std::string& path);

} // namespace bh
