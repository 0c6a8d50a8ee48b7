// The overview's action dispatcher as one table: every value reaches its
// one operation with what that operation reads, 0 and the values from 55 on
// reach none, and an operation not wired yet does nothing.

#include "cleanup/overview_action_dispatcher.h"
#include "support/plain_ui_loop_test.h"

#include <gtest/gtest.h>
#include <map>

namespace bh {
namespace {

class OverviewActionDispatcherTest : public test::PlainUiLoopTest {
protected:
    TOverviewActionDispatcher fDispatcher;
    std::vector<std::string> fCalls;

    void SetUp() override {
        TOverviewActionOperations& op = fDispatcher.GetOperations();
        auto entry = [this](const char* name) {
            return [this, name](const TOverviewEntry& e) {
                fCalls.push_back(std::string(name) + "(" + std::to_string(e.Action) + ")");
            };
        };
        auto plain = [this](const char* name) { return [this, name] { fCalls.push_back(name); }; };
        auto path = [this](const char* name) {
            return
                [this, name](const std::string& p) { fCalls.push_back(std::string(name) + "(" + p + ")"); };
        };
        op.EmptyRecycleBinForEntry = entry("EmptyRecycleBinForEntry");
        op.DeleteRecycleBinUser = entry("DeleteRecycleBinUser");
        op.CleanTemporaryFiles = plain("CleanTemporaryFiles");
        op.UninstallInstalledApp = entry("UninstallInstalledApp");
        op.OpenInstalledAppSettings = entry("OpenInstalledAppSettings");
        op.CleanReclaimableData = [this](const TOverviewEntry&, TReclaimableCacheKind kind) {
            fCalls.push_back(kind == TReclaimableCacheKind::rckCrashReports ? "CleanReclaimableData(crash)"
                                                                            : "CleanReclaimableData(cache)");
        };
        op.CleanDeliveryOptimizationCache = entry("CleanDeliveryOptimizationCache");
        op.CleanInternetCache = entry("CleanInternetCache");
        op.CleanDebuggerSymbols = entry("CleanDebuggerSymbols");
        op.CleanGpuShaderCache = entry("CleanGpuShaderCache");
        op.CleanTeamsCache = entry("CleanTeamsCache");
        op.CleanSlackCache = entry("CleanSlackCache");
        op.CleanDiscordCache = entry("CleanDiscordCache");
        op.CleanSpotifyCache = entry("CleanSpotifyCache");
        op.CleanZoomCache = entry("CleanZoomCache");
        op.CleanVsCodeCache = entry("CleanVsCodeCache");
        op.CleanClaudeCache = entry("CleanClaudeCache");
        op.CleanKiroCache = entry("CleanKiroCache");
        op.CleanCursorCache = entry("CleanCursorCache");
        op.CleanPostmanCache = entry("CleanPostmanCache");
        op.CleanAntigravityCache = entry("CleanAntigravityCache");
        op.CleanQoderCache = entry("CleanQoderCache");
        op.ResetStoreCache = entry("ResetStoreCache");
        op.CleanNpmCache = entry("CleanNpmCache");
        op.CleanNuGetCache = entry("CleanNuGetCache");
        op.CleanPipCache = entry("CleanPipCache");
        op.CleanGoCache = [this](const TOverviewEntry&, const TGoCacheCleanup& go) {
            fCalls.push_back("CleanGoCache(" + go.EnvironmentVariable + "," + go.CleanSwitch + "," +
                             go.Title + ")");
        };
        op.CleanCondaCache = entry("CleanCondaCache");
        op.CleanScoopCache = entry("CleanScoopCache");
        op.CleanChocolateyCache = entry("CleanChocolateyCache");
        op.CleanDockerStorage = entry("CleanDockerStorage");
        op.ReviewWslStorage = entry("ReviewWslStorage");
        op.StartComponentCleanup = entry("StartComponentCleanup");
        op.ShowFileReview = entry("ShowFileReview");
        op.ReviewDownloads = entry("ReviewDownloads");
        op.ReviewIisLogs = entry("ReviewIisLogs");
        op.OpenWindowsDiskCleanup = entry("OpenWindowsDiskCleanup");
        op.ManageAppleBackups = entry("ManageAppleBackups");
        op.FreeOneDriveSpace = entry("FreeOneDriveSpace");
        op.ManageOutlookData = entry("ManageOutlookData");
        op.ManageDellRecovery = entry("ManageDellRecovery");
        op.OpenSystemProtection = plain("OpenSystemProtection");
        op.CleanWindowsHandler = entry("CleanWindowsHandler");
        op.ReviewAdditionalWindowsCleanup = plain("ReviewAdditionalWindowsCleanup");
        op.ReviewPrintQueue = plain("ReviewPrintQueue");
        op.RefreshProviderRow = plain("RefreshProviderRow");
        op.ManageSavedScans = plain("ManageSavedScans");
        op.ShowPossibleDuplicates = entry("ShowPossibleDuplicates");
        op.OpenPathInFileManager = path("OpenPathInFileManager");
        op.CopyToClipboard = path("CopyToClipboard");
    }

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

TEST_F(OverviewActionDispatcherTest, EachValueReachesItsOneOperation) {
    const std::map<int, std::string> table = {
        {1, "EmptyRecycleBinForEntry(1)"},
        {2, "DeleteRecycleBinUser(2)"},
        {3, "CleanTemporaryFiles"},
        {4, "UninstallInstalledApp(4)"},
        {5, "CleanReclaimableData(cache)"},
        {6, "CleanDeliveryOptimizationCache(6)"},
        {7, "ResetStoreCache(7)"},
        {8, "OpenWindowsDiskCleanup(8)"},
        {9, "CleanReclaimableData(crash)"},
        {10, "CleanInternetCache(10)"},
        {11, "CleanNpmCache(11)"},
        // One review for three orders: the action travels unchanged.
        {12, "ShowFileReview(12)"},
        {13, "ShowFileReview(13)"},
        {14, "ShowFileReview(14)"},
        {15, "ReviewDownloads(15)"},
        {16, "ManageAppleBackups(16)"},
        {17, "FreeOneDriveSpace(17)"},
        {18, "ManageOutlookData(18)"},
        {19, "ManageDellRecovery(19)"},
        {20, "OpenInstalledAppSettings(20)"},
        {21, "CleanDebuggerSymbols(21)"},
        {22, "StartComponentCleanup(22)"},
        {23, "OpenSystemProtection"},
        {24, "CleanGpuShaderCache(24)"},
        {25, "CleanTeamsCache(25)"},
        {26, "CleanSlackCache(26)"},
        {27, "CleanDiscordCache(27)"},
        {28, "CleanSpotifyCache(28)"},
        {29, "CleanZoomCache(29)"},
        {30, "CleanVsCodeCache(30)"},
        {31, "CleanClaudeCache(31)"},
        {32, "CleanNuGetCache(32)"},
        {33, "CleanPipCache(33)"},
        {34, "CleanWindowsHandler(34)"},
        {35, "ReviewAdditionalWindowsCleanup"},
        {36, "RefreshProviderRow"},
        {37, "ManageSavedScans"},
        {38, "ReviewPrintQueue"},
        {39, "CleanKiroCache(39)"},
        {40, "ReviewIisLogs(40)"},
        {41, "CleanCursorCache(41)"},
        {42, "CleanPostmanCache(42)"},
        {43, "CleanAntigravityCache(43)"},
        {44, "CleanQoderCache(44)"},
        {45, "CleanGoCache(GOCACHE,-cache,Go build cache cleanup)"},
        {46, "CleanGoCache(GOMODCACHE,-modcache,Go module cache cleanup)"},
        {47, "CleanCondaCache(47)"},
        {48, "CleanScoopCache(48)"},
        {49, "CleanChocolateyCache(49)"},
        {50, "CleanDockerStorage(50)"},
        {51, "ReviewWslStorage(51)"},
        {52, "ShowPossibleDuplicates(52)"},
        // The path exactly as the row has it, also of a file that is gone.
        {53, "OpenPathInFileManager(/home/anna/gone file)"},
        {54, "CopyToClipboard(/home/anna/gone file)"},
    };
    ASSERT_EQ(table.size(), size_t(kOverviewActionCount - 1));
    for (int value = 0; value <= 255; ++value) {
        const auto expected = table.find(value);
        if (expected == table.end())
            EXPECT_TRUE(Dispatch(value).empty()) << value;
        else
            EXPECT_EQ(Dispatch(value), std::vector<std::string>{expected->second}) << value;
    }
    // The provider row's refresh writes its one log line first.
    const std::string log = Log();
    EXPECT_NE(log.find("[DevelopmentArtifacts] Refreshing provider row: pip"), std::string::npos) << log;
}

TEST_F(OverviewActionDispatcherTest, AnOperationNotWiredDoesNothing) {
    fDispatcher.GetOperations() = {};
    for (int value = 0; value < kOverviewActionCount; ++value)
        EXPECT_TRUE(Dispatch(value).empty()) << value;
}

} // namespace
} // namespace bh
