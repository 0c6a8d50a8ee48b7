#pragma once
// Sets TZ (and tzset) for the life of the object.

#include <string>

namespace bh::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string fOld;
    bool fHadOld = false;
};

} // namespace bh::test
