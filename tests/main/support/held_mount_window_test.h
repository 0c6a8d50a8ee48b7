#pragma once
// The fixture of the window tests beside FUSE mounts that hold their
// requests: a home of the test's own, the user's answers scripted, the
// mounts, and the window. At the test's end the mounts answer, and the
// window settles and goes before them.

#include "foundation/user_interaction.h"
#include "main/support/settled_window.h"
#include "main/support/window_test_home.h"
#include "main/widgets/main_window.h"
#include "support/fuse_test_server.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace bh::test {

class HeldMountWindowTest : public ::testing::Test {
protected:
    TempFolder fDisk;
    TestHome fHome{fDisk};
    std::shared_ptr<ScriptedUserInteraction> fUser = std::make_shared<ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    // The mounts go after the window, which reads them.
    std::map<std::string, FuseTestServer> fMounts;
    std::unique_ptr<TMainWindow> fWindow;

    void TearDown() override { CloseWindow(); }

    // The mounts answer, and the window settles and goes; the mounts stay.
    void CloseWindow() {
        for (auto& [name, mount] : fMounts)
            mount.Hold(TFuseWaits::fwNothing);
        if (fWindow) {
            EXPECT_TRUE(WaitUntilSettled(*fWindow));
        }
        fWindow.reset();
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace bh::test
