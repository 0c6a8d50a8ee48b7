#pragma once
// Observers that log "<slot> <event>" lines: who heard one event, in order.

#include <string>
#include <vector>

namespace bh::test {

inline std::vector<std::string> HeardInOrder(const std::vector<std::string>& log, const std::string& event) {
    std::vector<std::string> slots;
    for (const std::string& line : log)
        if (line.size() > event.size() && line.compare(line.size() - event.size(), event.size(), event) == 0)
            slots.push_back(line.substr(0, line.size() - event.size() - 1));
    return slots;
}

} // namespace bh::test
