#pragma once
// Runs a procedure when a scope ends, also when an exception leaves it.

#include <functional>
#include <utility>

namespace bh {

class TScopeExit {
public:
    explicit TScopeExit(std::function<void()> proc) : fProc(std::move(proc)) {}
    ~TScopeExit() {
        if (fProc)
            fProc();
    }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    std::function<void()> fProc;
};

} // namespace bh
