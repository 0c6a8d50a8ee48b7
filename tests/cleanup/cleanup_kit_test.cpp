// The clean-up kit's refresh: each row's policy becomes the overview's
// refresh or the folders' refresh it names, and whoever waits for the
// folders hears the end also when no refresh started.

#include "cleanup/cleanup_kit.h"
#include "session/scan_session.h"
#include "support/fake_shell.h"
#include "ui/overview_refresh_requests.h"

#include <gtest/gtest.h>
#include <optional>

namespace bh {
namespace {

struct OverviewRefreshes : IOverviewRefreshObserver {
    std::vector<TOverviewRefresh> Heard;
    void OnOverviewRefreshWanted(const TOverviewRefresh& refresh) override { Heard.push_back(refresh); }
};

TEST(CleanupKitTest, RefreshFollowsItsPolicy) {
    using enum TCleanupRefresh;
    struct Case {
        TCleanupRefresh Policy;
        std::vector<std::string> Paths;
        // What the folders' refresh answers when asked.
        bool Started;
        std::optional<TOverviewPresentation> Overview;
        // The folders' refresh asked for, and whether it credits the savings.
        bool Folders;
        bool TrackSavings;
        // The request's completion ran by the kit (a refresh that started runs it itself).
        int Completions;
    };
    const std::vector<Case> cases = {
        {crNone, {"/srv/a"}, true, std::nullopt, false, false, 0},
        {crOverview, {"/srv/a"}, true, TOverviewPresentation::opReplace, false, false, 0},
        {crOverviewPreserve, {}, true, TOverviewPresentation::opPreserve, false, false, 0},
        // Without a folder of the scan: the overview alone, and the end is told.
        {crFolders, {}, true, TOverviewPresentation::opReplace, false, false, 1},
        {crFoldersWithSavings, {}, true, TOverviewPresentation::opReplace, false, false, 1},
        {crFolders, {"/srv/a"}, true, std::nullopt, true, false, 0},
        {crFoldersWithSavings, {"/srv/a"}, true, std::nullopt, true, true, 0},
        // The refresh could not start: the end is told all the same.
        {crFolders, {"/srv/a"}, false, std::nullopt, true, false, 1},
        {crFoldersWithSavings, {"/srv/a"}, false, std::nullopt, true, true, 1},
    };
    for (const Case& c : cases) {
        const std::string name = "policy " + std::to_string(int(c.Policy)) + ", " +
                                 std::to_string(c.Paths.size()) + " paths, started " +
                                 std::to_string(c.Started);
        TScanSession session;
        test::FakeShell shell;
        TOverviewRefreshRequests overviewRefreshes;
        OverviewRefreshes overview;
        TObserverRegistration registration = overviewRefreshes.AddObserver(overview);
        std::vector<TFolderRefreshRequest> asked;
        TCleanupKit kit(session, shell, overviewRefreshes,
                        {.RefreshFolders = [&](TFolderRefreshRequest request) {
                            asked.push_back(std::move(request));
                            return c.Started;
                        }});
        int completions = 0;
        // The refresh of the row's policy, as a row's run gets it.
        kit.ForPolicy({TCleanupQuestion::cqConfirm, TCleanupOutput::otSummary, c.Policy})
            .Refresh({.Paths = c.Paths,
                      .ErrorTitle = "npm cache cleanup",
                      .ErrorLead = "Could not refresh.",
                      .FreeSpaceBefore = {{.VolumePath = "/srv", .FreeSpace = 4096}},
                      .OnComplete = [&] { ++completions; }});

        ASSERT_EQ(overview.Heard.size(), c.Overview ? 1u : 0u) << name;
        if (c.Overview) {
            EXPECT_EQ(overview.Heard[0].Scope, TOverviewScope::osFull) << name;
            EXPECT_EQ(overview.Heard[0].Presentation, *c.Overview) << name;
        }
        ASSERT_EQ(asked.size(), c.Folders ? 1u : 0u) << name;
        if (c.Folders) {
            const TFolderRefreshRequest& request = asked[0];
            EXPECT_EQ(request.Paths, c.Paths) << name;
            EXPECT_EQ(request.ErrorTitle, "npm cache cleanup") << name;
            EXPECT_EQ(request.ErrorLead, "Could not refresh.") << name;
            EXPECT_EQ(request.TrackSavings, c.TrackSavings) << name;
            EXPECT_EQ(request.FreeSpaceBefore.size(), c.TrackSavings ? 1u : 0u) << name;
            EXPECT_TRUE(request.RefreshOverview) << name;
            EXPECT_TRUE(request.OnComplete) << name;
        }
        EXPECT_EQ(completions, c.Completions) << name;
    }
}

TEST(CleanupKitTest, WithoutItsOwnRefreshTheSessionsRefresherIsAsked) {
    // No folder tree is attached to the session's refresher: nothing starts,
    // and the clean-up still hears its end.
    TScanSession session;
    test::FakeShell shell;
    TOverviewRefreshRequests overviewRefreshes;
    TCleanupKit kit(session, shell, overviewRefreshes);
    int completions = 0;
    kit.Refresh(
        {.Policy = TCleanupRefresh::crFolders, .Paths = {"/srv/a"}, .OnComplete = [&] { ++completions; }});
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(shell.Refreshes.empty()) << "the window is not asked";
}

} // namespace
} // namespace bh
