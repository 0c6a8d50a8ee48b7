/*
 * Each object keeps the variable's old value, or the fact that it had none, and its destructor
 * puts that state back. Objects on the same variable must therefore end in reverse order. The time
 * zone class also calls tzset after each change, so that the C library reads TZ anew.
 */
#include "support/scoped_env.h"

#include <cstdlib>
#include <ctime>

namespace bh::test {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : fName(std::move(name)) {
    // Copied before the change, since setenv may invalidate getenv's pointer.
    if (const char* old = std::getenv(fName.c_str()))
        fOld = old;
    if (value)
        ::setenv(fName.c_str(), value->c_str(), 1);
    else
        ::unsetenv(fName.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (fOld)
        ::setenv(fName.c_str(), fOld->c_str(), 1);
    else
        ::unsetenv(fName.c_str());
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ"))
        fOld = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (fOld)
        ::setenv("TZ", fOld->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

ScopedDesktopHome::ScopedDesktopHome(const std::string& home)
    : Config("XDG_CONFIG_HOME", home + "/config"), Data("XDG_DATA_HOME", home + "/data"),
      DataDirs("XDG_DATA_DIRS", home + "/system"), Desktop("XDG_CURRENT_DESKTOP", std::nullopt) {}

} // namespace bh::test
