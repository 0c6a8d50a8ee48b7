#pragma once
// A test whose thread is the UI thread: a plain loop installed for the test's
// life, with the diagnostic log in a fresh folder.

#include "foundation/plain_ui_loop.h"
#include "platform/file_system.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace bh::test {

class PlainUiLoopTest : public ::testing::Test {
protected:
    TempFolder fData;
    ScopedEnv fEnv{"XDG_DATA_HOME", fData.Path()};
    std::shared_ptr<TPlainUiLoop> fLoop = std::make_shared<TPlainUiLoop>();
    TUiThreadInstallation fInstallation{fLoop};

    std::string Log() const { return DiagnosticLogText(); }
};

} // namespace bh::test
