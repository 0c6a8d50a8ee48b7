#include "foundation/lambda_timer.h"
#include "platform/exceptions.h"
#include "support/plain_ui_loop_test.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

constexpr uint32_t kPatienceMs = 10000;

// Leaks of self-releasing timers show up under LeakSanitizer; the loop's
// timer count shows that none is left ticking.
class LambdaTimerTest : public test::PlainUiLoopTest {};

TEST_F(LambdaTimerTest, RunOnTimerRunsOnceNeverInsideTheCallAndLeavesNothing) {
    int runs = 0;
    bool onUiThread = false;
    TLambdaTimer::RunOnTimer(10, [&] {
        ++runs;
        onUiThread = fLoop->IsUiThread();
    });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(fLoop->GetTimerCount(), 1u);
    EXPECT_TRUE(fLoop->RunUntil([&] { return runs > 0; }, kPatienceMs));
    fLoop->RunFor(40);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(fLoop->GetTimerCount(), 0u);
}

TEST_F(LambdaTimerTest, RaisingOneShotClosureIsLoggedAndNotRunAgain) {
    int runs = 0;
    TLambdaTimer::RunOnTimer(1, [&] {
        ++runs;
        throw EInOutError("tick failed");
    });
    EXPECT_TRUE(fLoop->RunUntil([&] { return runs > 0; }, kPatienceMs));
    fLoop->RunFor(30);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(fLoop->GetTimerCount(), 0u);
    std::string log = Log();
    EXPECT_NE(log.find("[LambdaTimer] EInOutError: tick failed\r\n"), std::string::npos) << log;
}

TEST_F(LambdaTimerTest, OneShotTimerWithoutClosureReleasesItselfOnItsFirstTick) {
    auto* timer = new TLambdaTimer();
    timer->SetInterval(1);
    timer->SetOneShot(true);
    EXPECT_TRUE(fLoop->RunUntil([&] { return fLoop->GetTimerCount() == 0; }, kPatienceMs));
}

TEST_F(LambdaTimerTest, PlainTimerTicksWhileEnabledAndStopsWhenDestroyed) {
    auto timer = std::make_unique<TLambdaTimer>();
    EXPECT_TRUE(timer->GetEnabled());
    EXPECT_EQ(timer->GetInterval(), 1000u);
    EXPECT_FALSE(timer->GetOneShot());
    int ticks = 0;
    timer->SetOnTimer([&] { ++ticks; });
    timer->SetInterval(1);
    EXPECT_TRUE(fLoop->RunUntil([&] { return ticks >= 3; }, kPatienceMs));

    timer->SetEnabled(false);
    int atDisable = ticks;
    fLoop->RunFor(20);
    EXPECT_EQ(ticks, atDisable);

    timer->SetEnabled(true);
    EXPECT_TRUE(fLoop->RunUntil([&] { return ticks > atDisable; }, kPatienceMs));
    timer.reset();
    EXPECT_EQ(fLoop->GetTimerCount(), 0u);
}

// A loop that ends before a timer ticks takes the timer's closure with it:
// no timer keeps the UI thread alive (which would leak both at exit).
TEST(LambdaTimerLifetime, TimersThatNeverTickLetTheirUiThreadGo) {
    std::weak_ptr<TPlainUiLoop> weakLoop;
    auto captured = std::make_shared<int>(0);
    std::unique_ptr<TLambdaTimer> outliving;
    {
        auto loop = std::make_shared<TPlainUiLoop>();
        weakLoop = loop;
        TUiThreadInstallation installation(loop);
        TLambdaTimer::RunOnTimer(60000, [captured] { ++*captured; });
        outliving = std::make_unique<TLambdaTimer>();
        outliving->SetOnTimer([captured] { ++*captured; });
        EXPECT_EQ(loop->GetTimerCount(), 2u);
    }
    EXPECT_TRUE(weakLoop.expired());
    EXPECT_EQ(captured.use_count(), 2); // the outliving timer's closure
    // A timer whose loop has gone stops and ends quietly.
    outliving->SetEnabled(false);
    outliving.reset();
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(*captured, 0);
}

} // namespace
} // namespace bh
