// The overview's action dispatcher: every value reaches the one handler
// registered for it, with the row's entry unchanged and the dispatcher's
// kit; 0, the values from 55 on and a value without a handler reach none;
// a feature's method registers with its policy.

#include "cleanup/overview_action_dispatcher.h"
#include "session/scan_session.h"
#include "support/fake_shell.h"
#include "ui/overview_refresh_requests.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Checks which registered handler runs for an entry's action number. Dispatch sends an entry with
// a fixed path and data through fDispatcher, the handlers write what they were given into fCalls,
// and the returned list shows which of them ran. The dispatcher takes a kit built from the
// session, shell and refresh requests, so those members stand above it: C++ builds members in the
// order of their declaration.
class OverviewActionDispatcherTest : public testing::Test {
protected:
    TScanSession fSession;
    test::FakeShell fShell;
    TOverviewRefreshRequests fOverviewRefreshes;
    TOverviewActionDispatcher fDispatcher{TCleanupKit(fSession, fShell, fOverviewRefreshes)};
    std::vector<std::string> fCalls;

    // Empties fCalls first, so a result holds the calls of this dispatch and nothing from an
    // earlier one.
    std::vector<std::string> Dispatch(int value) {
        fCalls.clear();
        TOverviewEntry entry;
        entry.Action = static_cast<TOverviewAction>(value);
        entry.Path = "/home/anna/gone file";
        entry.ActionData = "pip";
        fDispatcher.Dispatch(entry);
        return fCalls;
    }
};

TEST_F(OverviewActionDispatcherTest, EachValueReachesItsOneHandler) {
    // The number is captured by copy, as the loop variable is gone when the handler runs.
    for (int value = 1; value < kOverviewActionCount; ++value)
        fDispatcher.Register({.Action = static_cast<TOverviewAction>(value),
                              .Policy = kNotACleanup,
                              .Run = [this, value](const TCleanupKit& kit, const TOverviewEntry& entry) {
                                  EXPECT_EQ(&kit.GetShell(), &fShell) << value;
                                  // The registered number stands next to the entry's own, so a
                                  // handler reached by the wrong action shows up: action 3 must
                                  // give "3:3:/home/anna/gone file:pip".
                                  fCalls.push_back(std::to_string(value) + ":" +
                                                   std::to_string(entry.Action) + ":" + entry.Path + ":" +
                                                   entry.ActionData);
                              }});
    // Goes past the registered range at both ends, where Find must give null and Dispatch an empty
    // list.
    for (int value = 0; value <= 255; ++value) {
        const bool handled = value >= 1 && value < kOverviewActionCount;
        EXPECT_EQ(Dispatch(value),
                  handled ? std::vector<std::string>{std::to_string(value) + ":" + std::to_string(value) +
                                                     ":/home/anna/gone file:pip"}
                          : std::vector<std::string>{})
            << value;
        EXPECT_EQ(fDispatcher.Find(static_cast<TOverviewAction>(value)) != nullptr, handled) << value;
    }
}

struct Feature {
    // A reference to the fixture's fCalls, so what the methods record comes back from Dispatch.
    std::vector<std::string>& Calls;
    void OfEntry(const TOverviewEntry& entry) { Calls.push_back("OfEntry " + entry.Path); }
    void Plain() { Calls.push_back("Plain"); }
};

TEST_F(OverviewActionDispatcherTest, AFeaturesMethodsRegisterWithTheirPoliciesAndOthersDoNothing) {
    Feature feature{fCalls};
    const TCleanupPolicy review{TCleanupQuestion::cqReview, TCleanupOutput::otWindow,
                                TCleanupRefresh::crNone};
    const TCleanupPolicy handover{TCleanupQuestion::cqNone, TCleanupOutput::otHandover,
                                  TCleanupRefresh::crNone};
    fDispatcher.Register(oaReviewDownloads, review, feature, &Feature::OfEntry);
    fDispatcher.Register(oaManageRestorePoints, handover, feature, &Feature::Plain);

    EXPECT_EQ(Dispatch(oaReviewDownloads), std::vector<std::string>{"OfEntry /home/anna/gone file"});
    EXPECT_EQ(Dispatch(oaManageRestorePoints), std::vector<std::string>{"Plain"});
    ASSERT_NE(fDispatcher.Find(oaReviewDownloads), nullptr);
    EXPECT_EQ(fDispatcher.Find(oaReviewDownloads)->Policy, review);
    EXPECT_EQ(fDispatcher.Find(oaManageRestorePoints)->Policy, handover);
    for (int value = 0; value < kOverviewActionCount; ++value) {
        if (value != oaReviewDownloads && value != oaManageRestorePoints) {
            EXPECT_TRUE(Dispatch(value).empty()) << value;
        }
    }
}

} // namespace
} // namespace bh
