#pragma once
// A silent progress callback that keeps every line it was given and lets a
// test act on each one: cancel, or change files at a chosen moment.

#include "foundation/silent_progress_callback.h"

#include <functional>
#include <string>
#include <vector>

namespace bh::test {

class WatchedProgress : public TSilentProgressCallback {
public:
    // Called with each line before it is kept.
    std::function<void(uint32_t lineNum, const std::string& text)> OnLine;
    // "<line>:<text>" of every call, in order.
    std::vector<std::string> History;

    HRESULT SetLine(uint32_t lineNum, const std::string& text, bool compactPath) override {
        History.push_back(std::to_string(lineNum) + ":" + text);
        if (OnLine)
            OnLine(lineNum, text);
        return TSilentProgressCallback::SetLine(lineNum, text, compactPath);
    }

    bool Saw(const std::string& entry) const {
        for (const std::string& seen : History)
            if (seen == entry)
                return true;
        return false;
    }
};

} // namespace bh::test
