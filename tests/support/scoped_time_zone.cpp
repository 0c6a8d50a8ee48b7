/*
 * Sets TZ, and puts the old value back at the end, calling tzset after both.
 */
#include "support/scoped_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace bh::test {

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
        fOld = old;
        // Tells a TZ that was set but empty from one that was not set.
        fHadOld = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (fHadOld)
        ::setenv("TZ", fOld.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace bh::test
