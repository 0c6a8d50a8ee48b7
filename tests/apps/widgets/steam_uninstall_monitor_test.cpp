// The wait for Steam on a clock of the test's own: a manifest gone for 5
// seconds on the same volume, one that comes back, expiry, the wrapping
// counter and an unplugged drive.

#include "apps/widgets/steam_uninstall_monitor.h"
#include "platform/file_system.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <limits>

namespace bh {
namespace {

// Drives the monitor with replaced services, so that time, the manifest's presence and the mounted
// volume are plain members which a test changes between steps. A test hands a game to Begin and
// then calls Tick, which moves the clock, lets the monitor look at the manifests and tries to take
// one finished entry. The clock starts at 1000, so the ticks a test expects are counted from
// there. The members stand before monitor because its services read them through the captured
// fixture.
struct SteamUninstallMonitorTest : testing::Test {
    test::TempFolder home;
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    uint32_t now = 1000;
    bool manifestPresent = true;
    bool volumeMounted = true;
    int reconciles = 0;
    TSteamUninstallMonitor monitor{Services()};

    TSteamUninstallMonitorServices Services() {
        TSteamUninstallMonitorServices services;
        services.GetTickCount = [this] { return now; };
        // Each path resolves to the same root and serial, which IsSameVolume compares again later.
        // Clearing volumeMounted therefore acts as an unplugged drive while the recorded identity
        // stays valid.
        services.GetVolumeIdentity = [](const std::string&, std::string& root, uint32_t& serial) {
            root = "/games";
            serial = 0x1234;
            return true;
        };
        services.IsSameVolume = [this](const std::string& root, uint32_t serial) {
            return volumeMounted && root == "/games" && serial == 0x1234;
        };
        // A missing manifest is reported as an error code, not as an exception. The path is
        // ignored, so the flag applies to the manifests of all watched games at once.
        services.ReadAttributes = [this](const std::string&) {
            return manifestPresent ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_FILE_NOT_FOUND);
        };
        return services;
    }

    static TInstalledAppInfo Game(const std::string& id) {
        TInstalledAppInfo app;
        app.Kind = iakSteam;
        app.ActionId = "steam:" + id;
        app.DisplayName = "Game " + id;
        app.UninstallStatePath = "/games/steamapps/appmanifest_" + id + ".acf";
        app.RefreshPaths = {"/games/steamapps/common/Game" + id};
        return app;
    }

    // One tick of the window's timer after the clock moved on.
    std::optional<TPendingSteamUninstall> Tick(uint32_t ms) {
        // The clock moves first, so both calls see the new time. CheckManifests has to run before
        // TakeReconciled, which can then act on what this same tick observed. The first callback
        // admits any entry, and the second stands for a reconciliation that starts and adds 100 to
        // the removed size.
        now += ms;
        monitor.CheckManifests();
        return monitor.TakeReconciled([](const TPendingSteamUninstall&) { return true; },
                                      [this](TPendingSteamUninstall& entry) {
                                          ++reconciles;
                                          entry.RemovedSize += 100;
                                          return true;
                                      });
    }
};

TEST_F(SteamUninstallMonitorTest, AManifestGoneForFiveSecondsIsReconciledOnce) {
    ASSERT_TRUE(monitor.Begin(Game("42"), "/games/steamapps/common/Game42", "/games", {{"/games", 5}}));
    // Begin ran at 1000, so this tick is at 2999, one millisecond before the first check is due at
    // 3000.
    EXPECT_FALSE(Tick(1999));
    manifestPresent = false;
    EXPECT_FALSE(Tick(1)); // first check: seen missing
    // The manifest was seen missing at 3000. This tick is at 7999, 4999 ms later, and the next at
    // 8000 completes the five seconds.
    EXPECT_FALSE(Tick(4999));
    std::optional<TPendingSteamUninstall> done = Tick(1);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->ActionId, "steam:42");
    EXPECT_EQ(done->RemovedSize, 100);
    EXPECT_EQ(done->FreeSpaceBefore.size(), 1u);
    EXPECT_TRUE(monitor.IsEmpty());
    EXPECT_EQ(reconciles, 1);
}

TEST_F(SteamUninstallMonitorTest, UninstallingTheSameGameTwiceKeepsTheNewerEntry) {
    monitor.Begin(Game("42"), "/first", "/games", {});
    monitor.Begin(Game("7"), "/other", "/games", {});
    // The action id differs from the first only in case and still counts as the same game. The
    // older entry is dropped and the newer one goes to the end, so Game 7 moves to index 0 and
    // "/second" stands at index 1.
    TInstalledAppInfo again = Game("42");
    again.ActionId = "STEAM:42";
    monitor.Begin(again, "/second", "/games", {});
    ASSERT_EQ(monitor.GetEntries().size(), 2u);
    EXPECT_EQ(monitor.GetEntries()[1].EntryPath, "/second");
}

TEST_F(SteamUninstallMonitorTest, AManifestThatComesBackRestartsTheObservation) {
    monitor.Begin(Game("42"), "/e", "/games", {});
    manifestPresent = false;
    Tick(2000);
    manifestPresent = true;
    // The manifest was seen missing at 3000 and it is now 8000. The five seconds have passed, but
    // the manifest is back, so the recorded tick returns to 0, which stands for "not missing".
    EXPECT_FALSE(Tick(5000));
    EXPECT_EQ(monitor.GetEntries()[0].MissingStateObservedTick, 0u);
    manifestPresent = false;
    // The new observation starts at 10000, so 14000 is too early and 15000 is enough. Had the tick
    // of 3000 been kept, this call would already have returned the entry.
    EXPECT_FALSE(Tick(2000));
    EXPECT_FALSE(Tick(4000));
    EXPECT_TRUE(Tick(1000));
}

TEST_F(SteamUninstallMonitorTest, AnUnpluggedDriveIsNoUninstall) {
    monitor.Begin(Game("42"), "/e", "/games", {});
    manifestPresent = false;
    volumeMounted = false;
    // Twenty seconds pass with the manifest unreadable and the volume gone, and none of it counts
    // towards the five seconds.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(Tick(2000));
    EXPECT_EQ(monitor.GetEntries().size(), 1u);
    volumeMounted = true;
    // This tick, at 23000, is the first to see the manifest missing on a mounted volume. The five
    // seconds run from here and end at 28000.
    EXPECT_FALSE(Tick(2000));
    EXPECT_TRUE(Tick(5000));
}

TEST_F(SteamUninstallMonitorTest, ThirtyMinutesWithTheManifestPresentEndTheWait) {
    monitor.Begin(Game("42"), "/e", "/games", {});
    // The strict comparison stops the loop one step short of the limit. With a limit of 1800000 ms
    // it makes 899 ticks, or 1798000 ms, so the entry is still there and the next tick reaches the
    // limit exactly.
    for (uint32_t elapsed = 0; elapsed + 2000 < TSteamUninstallMonitor::kExpireAfterMs; elapsed += 2000)
        Tick(2000);
    EXPECT_EQ(monitor.GetEntries().size(), 1u);
    Tick(2000);
    EXPECT_TRUE(monitor.IsEmpty());
    const std::string log = test::DiagnosticLogText();
    EXPECT_NE(log.find(" [InstalledApps] Waiting for Steam to finish uninstalling Game 42\r\n"),
              std::string::npos);
    EXPECT_NE(
        log.find(
            " [InstalledApps] Stopped waiting for steam:42 because the Steam manifest remained present\r\n"),
        std::string::npos);
}

TEST_F(SteamUninstallMonitorTest, TheWrappingCounterKeepsDueAndExpiryTests) {
    // The ticks after Begin land on max - 1500 and max - 500, where the manifest is seen missing.
    // The counter then wraps within the five seconds, to 4498 and 4499. Unsigned subtraction still
    // gives 4999 and 5000, while comparing absolute ticks would fail.
    now = std::numeric_limits<uint32_t>::max() - 2500;
    monitor.Begin(Game("42"), "/e", "/games", {});
    EXPECT_FALSE(Tick(1000));
    // 2000 ms after the start the counter has wrapped past 0.
    manifestPresent = false;
    EXPECT_FALSE(Tick(1000));
    // Since 0 means that nothing was observed, a recorded observation must hold another value.
    EXPECT_NE(monitor.GetEntries()[0].MissingStateObservedTick, 0u);
    EXPECT_FALSE(Tick(4999));
    EXPECT_TRUE(Tick(1));

    // Here the wrap falls between the start and the expiry. An expiry tick computed in advance
    // would be smaller than the start tick, so the age has to come from a subtraction.
    now = std::numeric_limits<uint32_t>::max() - 1000;
    manifestPresent = true;
    monitor.Begin(Game("7"), "/e", "/games", {});
    Tick(TSteamUninstallMonitor::kExpireAfterMs - 2000);
    EXPECT_EQ(monitor.GetEntries().size(), 1u);
    Tick(2000);
    EXPECT_TRUE(monitor.IsEmpty());
}

TEST_F(SteamUninstallMonitorTest, AReconciliationThatCannotStartKeepsTheEntry) {
    monitor.Begin(Game("42"), "/e", "/games", {});
    manifestPresent = false;
    Tick(2000);
    // The clock is moved without Tick, because Tick's callback would accept the entry and remove
    // it. No manifest check follows, so TakeReconciled itself has to find that the five seconds
    // are over.
    now += 5000;
    auto any = [](const TPendingSteamUninstall&) { return true; };
    auto refused = [](TPendingSteamUninstall& entry) {
        entry.RemovedSize += 30;
        return false;
    };
    // The first callback turns the entry away, so refused is not run for it. Only the next call
    // adds 30, which is why the total below is 30 and not 60.
    EXPECT_FALSE(monitor.TakeReconciled([](const TPendingSteamUninstall&) { return false; }, refused));
    EXPECT_FALSE(monitor.TakeReconciled(any, refused));
    ASSERT_EQ(monitor.GetEntries().size(), 1u);
    EXPECT_EQ(monitor.GetEntries()[0].RemovedSize, 30);
    // The entry handed out still carries the 30 from the refused attempt, so the callback works on
    // the stored entry and not on a copy.
    auto done = monitor.TakeReconciled(any, [](TPendingSteamUninstall&) { return true; });
    ASSERT_TRUE(done);
    EXPECT_EQ(done->RemovedSize, 30);
}

TEST_F(SteamUninstallMonitorTest, AManifestOnAnUnreadableVolumeIsNotWatched) {
    TSteamUninstallMonitorServices services = Services();
    // Without a volume identity an unplugged drive could not be told from an uninstall later, so
    // Begin refuses and stores nothing.
    services.GetVolumeIdentity = [](const std::string&, std::string&, uint32_t&) { return false; };
    monitor.SetServices(services);
    EXPECT_FALSE(monitor.Begin(Game("42"), "/e", "/games", {}));
    EXPECT_FALSE(monitor.Begin(TInstalledAppInfo{}, "/e", "/games", {}));
    EXPECT_TRUE(monitor.IsEmpty());
}

} // namespace
} // namespace bh
