/*
 * These tests follow an icon request through the cache: a key is built from the source and size, a
 * pool thread runs the resolver, and a later lookup returns the finished image. The first lookup
 * returns null, and a message to the asker's receiver tells when to look again. Most cache tests
 * replace the resolver with one they can hold, so they control when a request finishes. They wait
 * by running the UI loop until no worker is left, and only then look at results.
 */
#include "apps/icons/installed_app_icon_cache.h"
#include "icons_test_support.h"
#include "platform/thread_pool.h"
#include "support/plain_ui_loop_test.h"

#include <gtest/gtest.h>

namespace bh::test {
namespace {

TEST(IconCacheKeyTest, KeysNameWhatTheIconIsDrawnFrom) {
    // Only ASCII letters are lowered in a key: App becomes app while Ü stays as it is. The last
    // two fields are the light background flag and the pixel size, so a theme change asks for a
    // new icon.
    TInstalledAppIconSource package = CreatePackageIconSource("Pkg_1.0_x64__A", "Pkg_A", "Ünï App");
    package.LightBackground = true;
    EXPECT_EQ(BuildIconCacheKey(package, 32), "package:pkg_1.0_x64__a|pkg_a|Ünï app|1|32");
    package.LightBackground = false;
    EXPECT_EQ(BuildIconCacheKey(package, 32), "package:pkg_1.0_x64__a|pkg_a|Ünï app|0|32");
    EXPECT_EQ(BuildIconCacheKey(CreateFileIconSource("/Games/APP.exe", -3, "My APP"), 16),
              BuildIconCacheKey(CreateFileIconSource("/games/app.EXE", -3, "my app"), 16));
    EXPECT_EQ(BuildIconCacheKey(CreateFileIconSource("/Games/App.exe", -3, "Äpp"), 16),
              "file:/games/app.exe|-3|Äpp|16");
    EXPECT_EQ(BuildIconCacheKey(CreateFileIconSource("", 0, "x"), 16), "");
    EXPECT_TRUE(IsIconSourceEmpty(CreatePackageIconSource("", "", "x")));

    TInstalledAppInfo app;
    app.Kind = iakSteam;
    app.DisplayName = "Game";
    app.PrimaryPath = "/lib/common/Game";
    // Without an icon path the app's primary path is the source. Once an icon path is set, it is
    // used together with its index.
    EXPECT_EQ(CreateIconSourceForApp(app).FileName, "/lib/common/Game");
    app.IconPath = "/lib/common/Game/game.exe";
    app.IconIndex = 2;
    EXPECT_EQ(BuildIconCacheKey(CreateIconSourceForApp(app), 20), "file:/lib/common/game/game.exe|2|game|20");
    // The icon path is still set here, yet a store app with a package family name is drawn from
    // its package.
    app.Kind = iakStore;
    app.PackageFamilyName = "Fam";
    EXPECT_EQ(CreateIconSourceForApp(app).Kind, aisPackage);
    EXPECT_TRUE(IsLightBackgroundColor(128, 128, 128));
    EXPECT_FALSE(IsLightBackgroundColor(127, 128, 128));
}

// A resolver the test holds and releases, counting its calls.
class HeldResolver {
public:
    // The returned function keeps a pointer to this object, which must therefore outlive every
    // request that uses it.
    TIconResolveFunc Func() {
        return [this](const TInstalledAppIconSource&, int32_t pixelSize, const TIconResolveContext&,
                      TInstalledAppIconDataKind& kind, std::string& data) {
            ++fCalls;
            // Blocks the pool thread until the test sets the event. The event starts out set, so
            // calls pass straight through unless a test resets it.
            fRelease.WaitFor();
            kind = aiidPixels;
            // The default is a correct buffer of pixelSize squared times 4 bytes, 2304 for size
            // 24.
            data = fData ? *fData : std::string(size_t(pixelSize) * size_t(pixelSize) * 4, char(0x80));
            return fSuccess;
        };
    }
    // Atomic because pool threads count while the test reads.
    std::atomic<int> fCalls{0};
    TManualResetEvent fRelease{true};
    // The result fields are plain, so tests change them only while no request is running.
    bool fSuccess = true;
    std::optional<std::string> fData;
};

class IconCacheTest : public PlainUiLoopTest {
protected:
    // Frees a worker still held when a failed assertion ended the test early, before the pool is
    // destroyed.
    void TearDown() override { fResolver.fRelease.SetEvent(); }

    // Counts only change messages whose two parameters are zero. The counter is captured by
    // reference and must outlive the receiver.
    TMessageReceiver Receiver(int& count) {
        return TMessageReceiver([&count](const TMessage& message) {
            if (message.Msg == WM_INSTALLED_APP_ICONS_CHANGED && message.WParam == 0 && message.LParam == 0)
                ++count;
        });
    }
    // Returns false if a worker is still there after 10 seconds, so callers assert the result
    // before they look at states.
    bool WaitIdle(TInstalledAppIconCache& cache) {
        return fLoop->RunUntil([&] { return cache.GetWorkerCount() == 0; }, 10000);
    }

    HeldResolver fResolver;
    // Declared after the resolver and so destroyed before it, while the object that its tasks call
    // still exists.
    TThreadPool fPool{2};
    const TInstalledAppIconSource fSource = CreateFileIconSource("/opt/app/app.exe", 0, "App");
};

TEST_F(IconCacheTest, EmptySourcesAndSizesStartNothing) {
    TInstalledAppIconCache cache({.Resolve = fResolver.Func(), .Pool = &fPool});
    EXPECT_EQ(cache.TryGetInstalledAppIcon({}, 32), nullptr);
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 0), nullptr);
    // Refused requests leave no entry behind, so the key has no state at all rather than a failed
    // one.
    EXPECT_EQ(cache.GetState(BuildIconCacheKey(fSource, 0)), std::nullopt);
    EXPECT_EQ(cache.GetWorkerCount(), 0);
    EXPECT_EQ(fResolver.fCalls, 0);
}

TEST_F(IconCacheTest, OneRequestPerKeyAndOneMessageToTheFirstAsker) {
    TInstalledAppIconCache cache({.Resolve = fResolver.Func(), .Pool = &fPool});
    // Holding the resolver makes sure that the second lookup arrives while the first request is
    // still loading.
    fResolver.fRelease.ResetEvent();
    int first = 0, second = 0;
    TMessageReceiver firstReceiver = Receiver(first), secondReceiver = Receiver(second);
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 24, firstReceiver.GetRef()), nullptr);
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 24, secondReceiver.GetRef()), nullptr);
    EXPECT_EQ(cache.GetState(BuildIconCacheKey(fSource, 24)), aiisLoading);
    fResolver.fRelease.SetEvent();
    ASSERT_TRUE(WaitIdle(cache));
    // The messages arrive through the loop. The extra time also lets a wrongly posted second
    // message show up.
    fLoop->RunFor(20);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(fResolver.fCalls, 1);
    const QImage* icon = cache.TryGetInstalledAppIcon(fSource, 24, firstReceiver.GetRef());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(24, 24));
    // The same pointer comes back, so the image is converted from pixels once and then reused.
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 24), icon); // made once
    EXPECT_EQ(fResolver.fCalls, 1);
}

TEST_F(IconCacheTest, FailedKeysStayFailedAndOtherSizesAreNewRequests) {
    TInstalledAppIconCache cache({.Resolve = fResolver.Func(), .Pool = &fPool});
    fResolver.fSuccess = false;
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 16), nullptr);
    ASSERT_TRUE(WaitIdle(cache));
    EXPECT_EQ(cache.GetState(BuildIconCacheKey(fSource, 16)), aiisFailed);
    fResolver.fSuccess = true;
    // The resolver would succeed now, but the failure is remembered and the call count stays at 1.
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 16), nullptr);
    EXPECT_EQ(fResolver.fCalls, 1);
    // The size is part of the key, so 17 is a new request that the failure at 16 does not affect.
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 17), nullptr);
    ASSERT_TRUE(WaitIdle(cache));
    EXPECT_EQ(fResolver.fCalls, 2);
    EXPECT_NE(cache.TryGetInstalledAppIcon(fSource, 17), nullptr);
}

TEST_F(IconCacheTest, PixelsOfTheWrongLengthFailAtFirstUse) {
    TInstalledAppIconCache cache({.Resolve = fResolver.Func(), .Pool = &fPool});
    // One byte short: 1023 instead of 1024.
    fResolver.fData = std::string(16 * 16 * 4 - 1, '\0');
    int posted = 0;
    TMessageReceiver receiver = Receiver(posted);
    cache.TryGetInstalledAppIcon(fSource, 16, receiver.GetRef());
    ASSERT_TRUE(WaitIdle(cache));
    // The worker stores the bytes without checking their length. The first lookup makes the image,
    // finds the mismatch and turns the state from ready to failed.
    EXPECT_EQ(cache.GetState(BuildIconCacheKey(fSource, 16)), aiisReady);
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 16), nullptr);
    EXPECT_EQ(cache.GetState(BuildIconCacheKey(fSource, 16)), aiisFailed);
    EXPECT_NE(Log().find("Cached icon image could not be decoded: "), std::string::npos);
}

TEST_F(IconCacheTest, WithoutAReceiverNothingIsPosted) {
    TInstalledAppIconCache cache({.Resolve = fResolver.Func(), .Pool = &fPool});
    int posted = 0;
    {
        // The receiver is destroyed at the end of this block while its request is still held, so
        // the message has nowhere to go when the resolver finishes. The icon is cached all the
        // same.
        TMessageReceiver gone = Receiver(posted);
        fResolver.fRelease.ResetEvent();
        cache.TryGetInstalledAppIcon(fSource, 16, gone.GetRef());
    }
    cache.TryGetInstalledAppIcon(CreateFileIconSource("/other", 0, ""), 16);
    fResolver.fRelease.SetEvent();
    ASSERT_TRUE(WaitIdle(cache));
    fLoop->RunFor(20);
    EXPECT_EQ(posted, 0);
    EXPECT_NE(cache.TryGetInstalledAppIcon(fSource, 16), nullptr);
}

TEST_F(IconCacheTest, RealFilesThroughTheResolver) {
    TempFolder folder;
    const std::string png =
        folder.WriteFile("logo.png", EncodeImage(SolidImage(40, 20, QColor(0, 0, 255)), "PNG"));
    // With no resolver given the cache uses the real one, which is why the missing file below also
    // ends with an icon, the stock one.
    TInstalledAppIconCache cache({.Resolve = nullptr, .Pool = &fPool});
    for (const std::string& path : {png, folder / "missing.exe"}) {
        const TInstalledAppIconSource source = CreateFileIconSource(path, 0, "App");
        cache.TryGetInstalledAppIcon(source, 32);
        ASSERT_TRUE(WaitIdle(cache));
        const QImage* icon = cache.TryGetInstalledAppIcon(source, 32);
        ASSERT_NE(icon, nullptr) << path;
        EXPECT_EQ(icon->size(), QSize(32, 32));
    }
    const QImage* logo = cache.TryGetInstalledAppIcon(CreateFileIconSource(png, 0, "App"), 32);
    // The 40 x 20 image is drawn 32 x 16 from row 8 on, so row 16 shows the logo and row 2 lies in
    // the empty band above it.
    EXPECT_EQ(logo->pixelColor(16, 16).rgb(), QColor(0, 0, 255).rgb());
    EXPECT_EQ(logo->pixelColor(16, 2).alpha(), 0);
}

TEST_F(IconCacheTest, AfterShutdownNothingStartsAndNothingIsPosted) {
    TInstalledAppIconCache cache({.Resolve = fResolver.Func(), .Pool = &fPool});
    cache.TryGetInstalledAppIcon(fSource, 16);
    ASSERT_TRUE(WaitIdle(cache));
    int posted = 0;
    TMessageReceiver receiver = Receiver(posted);
    cache.Shutdown();
    // Even an icon that was ready before the shutdown is no longer handed out.
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 16), nullptr);
    EXPECT_EQ(cache.TryGetInstalledAppIcon(fSource, 20, receiver.GetRef()), nullptr);
    EXPECT_EQ(cache.GetState(BuildIconCacheKey(fSource, 20)), std::nullopt);
    fLoop->RunFor(20);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(fResolver.fCalls, 1);
}

TEST_F(IconCacheTest, AStuckRequestEndsTheProcessWithTheTimeOutCode) {
    // The fixture's pool already has threads, and forking such a process is unreliable. In this
    // style the child starts the test program anew and runs only this test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stuck = [this] {
        TThreadPool pool(1);
        // Nothing releases the resolver in the child, so Shutdown runs into its wait of 50 ms and
        // ends the process itself.
        fResolver.fRelease.ResetEvent();
        TInstalledAppIconCache cache({.Resolve = fResolver.Func(), .Pool = &pool, .ShutdownWaitMs = 50});
        cache.TryGetInstalledAppIcon(fSource, 16);
        cache.Shutdown();
        // Reached only if Shutdown returns. It leaves with status 0 and without running
        // destructors, which could wait for the stuck worker.
        std::_Exit(0);
    };
    // Exit statuses are 8 bits wide on Linux.
    EXPECT_EXIT(stuck(), ::testing::ExitedWithCode(kIconShutdownExitCode & 0xFF), "");
}

} // namespace
} // namespace bh::test
