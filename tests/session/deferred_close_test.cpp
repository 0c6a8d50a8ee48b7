// Work that a close waited for ends: the session, never the work, closes the
// window again, at once or after the call that ends the work.

#include "session/scan_session.h"
#include "support/plain_ui_loop_test.h"
#include "support/scripted_user_interaction.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace bh {
namespace {

class DeferredCloseTest : public test::PlainUiLoopTest {
protected:
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    TScanSession fSession;
};

TEST_F(DeferredCloseTest, OnlyAWaitingCloseIsTriedAgainAndNeverInsideTheEndingCall) {
    // No close waits, or it waits for something else: the work goes on as usual.
    EXPECT_FALSE(fSession.CloseIfWaitingFor(TCloseWait::cwCacheEnumeration, 7, TCloseTiming::ctNow));
    fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, true);
    EXPECT_FALSE(
        fSession.CloseIfWaitingFor(TCloseWait::cwCacheEnumeration, 7, TCloseTiming::ctAfterThisCall));
    EXPECT_TRUE(fUser->WindowCalls().empty());

    fSession.SetCloseWait(TCloseWait::cwCacheEnumeration, true);
    EXPECT_TRUE(fSession.CloseIfWaitingFor(TCloseWait::cwCacheEnumeration, 7, TCloseTiming::ctNow));
    EXPECT_EQ(fUser->WindowCalls(), (std::vector<std::string>{"close 7"}));

    EXPECT_TRUE(fSession.CloseIfWaitingFor(TCloseWait::cwCacheEnumeration, 9, TCloseTiming::ctAfterThisCall));
    EXPECT_EQ(fUser->WindowCalls().size(), 1u) << "not inside the call that ends the work";
    ASSERT_TRUE(fLoop->RunUntil([&] { return fUser->WindowCalls().size() == 2; }, 30000));
    EXPECT_EQ(fUser->WindowCalls().back(), "close 9");
    // The wait stays until the window's close is tried again and finds nothing left to wait for.
    EXPECT_TRUE(fSession.IsCloseWaitingFor(TCloseWait::cwCacheEnumeration));
}

} // namespace
} // namespace bh
