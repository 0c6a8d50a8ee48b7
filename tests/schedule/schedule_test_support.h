#pragma once
// What the schedule tests share: the user's folders (data, settings, home)
// and the diagnostic log below a temporary folder.

#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>

namespace bh::test {

class ScheduleTest : public ::testing::Test {
protected:
    // The diagnostic log so far.
    std::string LogText() const;

    TempFolder fHome;
    ScopedEnv fHomeEnv{"HOME", fHome.Path()};
    ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    ScopedEnv fRuntime{"XDG_RUNTIME_DIR", fHome.MakePrivateFolder("runtime")};
};

} // namespace bh::test
