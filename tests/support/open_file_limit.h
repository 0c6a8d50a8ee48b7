#pragma once
// Lowers the process's soft limit of open descriptors for the life of the
// object, so that a test shows what happens when descriptors run short.

namespace bh::test {

class ScopedOpenFileLimit {
public:
    // Leaves room for `headroom` more descriptors than are open now.
    explicit ScopedOpenFileLimit(int headroom);
    ~ScopedOpenFileLimit();
    ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
    ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;

    // False when the limit could not be lowered; the test should skip.
    bool Lowered() const { return fLowered; }

private:
    unsigned long long fOldSoftLimit = 0;
    bool fLowered = false;
};

} // namespace bh::test
