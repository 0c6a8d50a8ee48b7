#pragma once
// Sets an environment variable, or the time zone, for the life of the object.

#include <optional>
#include <string>

namespace bh::test {

class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string fName;
    std::optional<std::string> fOld;
};

// Sets TZ (and tzset) for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> fOld;
};

// The desktop's settings (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_DATA_DIRS)
// below a home of the test's own, and no desktop named, for the life of the
// object.
struct ScopedDesktopHome {
    explicit ScopedDesktopHome(const std::string& home);

    ScopedEnv Config;
    ScopedEnv Data;
    ScopedEnv DataDirs;
    ScopedEnv Desktop;
};

} // namespace bh::test
