// Replaced scans freed on the pool, and the retries of a root whose task could not start.

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_retirement.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Drives TScanRetirement with a launcher that fails on demand and a clock the test moves by hand,
// so two minutes of retries pass without waiting. Retiring a scan tries to start a task that frees
// it; on failure the scan stays deferred, and later timer turns try again. The fixture points the
// data folder at a temporary one, so the log read at the end belongs to this test.
class ScanRetirementLogTest : public ::testing::Test {
protected:
    test::TempFolder fData;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fData.Path()};
    std::string Log() const { return test::DiagnosticLogText(); }
};

TEST_F(ScanRetirementLogTest, FailedRetirementLaunchesRetryAfter2_4_8_16ThenEvery30Seconds) {
    uint32_t now = 1000;
    int attempts = 0;
    // The first attempt and six retries fail and the eighth attempt succeeds, which gives seven
    // gaps.
    int failuresLeft = 7;
    std::vector<uint32_t> attemptTicks;
    std::vector<ITaskPtr> tasks;
    TScanRetirement retirement(
        [&](TTaskProc proc) {
            ++attempts;
            // Recorded before the possible throw, so failed attempts count in the gaps too.
            attemptTicks.push_back(now);
            if (failuresLeft > 0) {
                --failuresLeft;
                throw EInvalidOperation("pool is shutting down");
            }
            tasks.push_back(TThreadPool::Default().CreateTask(std::move(proc)));
            return tasks.back();
        },
        [&] { return now; });
    test::TempFolder folder;
    retirement.RetireScan(
        std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = folder.Path(), .SerialNumber = 0}));
    EXPECT_EQ(retirement.GetDeferredCount(), 1u);
    EXPECT_EQ(retirement.GetRetryDelay(), 2000u);
    // The 500 ms state timer.
    while (retirement.GetDeferredCount() > 0 && now < 200000) {
        // The expected delays are multiples of 500, so stepping by 500 hits them exactly. They add
        // up to 120000, which puts the last attempt at tick 121000, well below the limit of 200000
        // that stops an endless loop.
        now += 500;
        retirement.PruneScanRetirementTasks();
        retirement.RetryScanRetirements();
    }
    std::vector<uint32_t> gaps;
    for (size_t i = 1; i < attemptTicks.size(); ++i)
        gaps.push_back(attemptTicks[i] - attemptTicks[i - 1]);
    EXPECT_EQ(gaps, (std::vector<uint32_t>{2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // A successful start resets the delay to 0.
    EXPECT_EQ(retirement.GetRetryDelay(), 0u);
    ASSERT_EQ(tasks.size(), 1u);
    tasks.front()->Wait(INFINITE);
    // A finished task is still counted until a prune removes it, so the wait has to come first.
    retirement.PruneScanRetirementTasks();
    EXPECT_EQ(retirement.GetTaskCount(), 0u);
    std::string log = Log();
    size_t first =
        log.find("Scan release deferred after task launch failed: EInvalidOperation: pool is shutting down");
    EXPECT_NE(first, std::string::npos) << log;
    // Seven launches failed, but a second search beginning after the first hit finds no other
    // line.
    EXPECT_EQ(log.find("Scan release deferred", first + 1), std::string::npos) << "logged once per streak";
    EXPECT_NE(log.find("Released previous scan for \"" + folder.Path() + "\" in "), std::string::npos) << log;
}

} // namespace
} // namespace bh
