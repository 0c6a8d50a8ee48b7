#include "apps/installed_app_discovery.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "windows_apps_volume.h"

#include <atomic>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Cancels from the n-th question on, and notes any question asked after the
// discovery has returned: the worker must have ended by then.
struct CancelAt {
    int64_t N;
    std::atomic<int64_t> Calls{0};
    std::atomic<bool> Returned{false};
    std::atomic<int> LateCalls{0};

    bool operator()() {
        if (Returned)
            ++LateCalls;
        return ++Calls >= N;
    }
};

TEST(DiscoveryCancellationTest, CancellingAtEachCheckWaitsForTheWorker) {
    test::TempFolder data;
    test::ScopedEnv xdg("XDG_DATA_HOME", data.Path());
    test::WindowsAppsVolume volume;
    const TAnalysisTargetPtr target = volume.Target();

    CancelAt never{INT64_MAX};
    const auto full = TInstalledAppService::DiscoverForDrive(target, std::ref(never));
    ASSERT_GT(full.size(), 5u);
    const int64_t checks = never.Calls;
    ASSERT_GT(checks, 10);

    for (int64_t n = 1; n <= checks; ++n) {
        auto cancel = std::make_unique<CancelAt>();
        cancel->N = n;
        const auto apps =
            TInstalledAppService::DiscoverForDrive(target, [c = cancel.get()] { return (*c)(); });
        cancel->Returned = true;
        EXPECT_EQ(cancel->LateCalls, 0) << n;
        EXPECT_LE(apps.size(), full.size()) << n;
        // Asked again by nothing: destroying the check now is safe.
        cancel.reset();
    }
}

} // namespace
} // namespace bh
