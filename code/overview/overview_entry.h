#pragma once
// One row of the overview, as its actions hand it on: for an application row
// the action data is the application's action id.

#include <cstdint>
#include <string>

namespace bh {

struct TOverviewEntry {
    std::string ActionData;
    std::string Path;
    std::string Caption;
    int64_t Amount = 0;
};

} // namespace bh
