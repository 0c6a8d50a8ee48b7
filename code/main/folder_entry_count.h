#pragma once

#include <cstdint>
#include <string>

namespace bh {

// The entries directly in a folder; -1 with the failure as "ClassName:
// message" when it cannot be listed.
int64_t CountFolderEntries(const std::string& path, std::string& failure);

} // namespace bh
