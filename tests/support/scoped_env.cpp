#include "support/scoped_env.h"

#include <cstdlib>

namespace bh::test {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : fName(std::move(name)) {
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

} // namespace bh::test
