// The one hand-off off the UI thread: which answers reach the UI thread under
// each policy, and how one device that does not answer holds up only itself.

#include "foundation/unawaited_work.h"
#include "platform/sync_event.h"
#include "support/plain_ui_loop_test.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bh {
namespace {

constexpr uint32_t kPatienceMs = 60000;

class UnawaitedWorkTest : public test::PlainUiLoopTest {
protected:
    // Runs the loop until the work has nothing left to answer.
    template <typename T> void Settle(const TUnawaitedWork<T>& work) {
        ASSERT_TRUE(fLoop->RunUntil([&] { return !work.IsRunning(); }, kPatienceMs));
    }
};

TEST_F(UnawaitedWorkTest, OnlyTheLatestAnswerCountsWhereTheLatestIsAsked) {
    for (const TWorkPlace place : {TWorkPlace::wpOwnThread, TWorkPlace::wpPool}) {
        SCOPED_TRACE(static_cast<int>(place));
        TUnawaitedWork<int> latest({.Place = place, .Answers = TAnswers::akLatest});
        std::vector<int> applied;
        TManualResetEvent release;
        auto start = [&](TUnawaitedWork<int>& work, int value) {
            work.Start(
                [&release, value] {
                    if (value == 1)
                        release.WaitFor(kPatienceMs); // the first ends after the second started
                    return value;
                },
                [&applied](const int& answer) { applied.push_back(answer); });
        };
        start(latest, 1);
        start(latest, 2);
        release.SetEvent();
        Settle(latest);
        EXPECT_EQ(applied, std::vector<int>{2});

        // A value of the owner's own overtakes a running start; so does the owner's end.
        start(latest, 3);
        latest.Overtake();
        Settle(latest);
        auto gone = std::make_unique<TUnawaitedWork<int>>(TUnawaitedPolicy{.Place = place});
        TManualResetEvent ran;
        gone->Start(
            [&] {
                ran.SetEvent();
                return 4;
            },
            [&](const int& answer) { applied.push_back(answer); });
        gone.reset();
        ASSERT_TRUE(ran.WaitFor(kPatienceMs));
        TUnawaitedWork<int> after({.Place = place});
        start(after, 5);
        Settle(after);
        EXPECT_EQ(applied, (std::vector<int>{2, 5}));
    }
}

TEST_F(UnawaitedWorkTest, EveryAnswerCountsAndWorkThatRaisesAnswersNothing) {
    TUnawaitedWork<std::optional<int>> every({.Place = TWorkPlace::wpOwnThread});
    std::vector<std::optional<int>> applied;
    for (int value : {1, 2, 3})
        every.Start(
            [value]() -> std::optional<int> {
                if (value == 2)
                    throw std::runtime_error("the desktop went away");
                return value;
            },
            [&](const std::optional<int>& answer) { applied.push_back(answer); });
    Settle(every);
    std::sort(applied.begin(), applied.end());
    EXPECT_EQ(applied, (std::vector<std::optional<int>>{std::nullopt, 1, 3}));
    EXPECT_NE(Log().find("the desktop went away"), std::string::npos);
}

// One device hangs: its piece and those queued behind it give up in time,
// another device's pieces answer meanwhile, and once the hung piece returns
// its device answers again. A piece that has not begun yet gives its place to
// a newer one of the same key.
TEST_F(UnawaitedWorkTest, ADeviceThatDoesNotAnswerHoldsUpOnlyItsOwnPieces) {
    TUnawaitedWork<std::optional<std::string>> perDevice(
        {.Place = TWorkPlace::wpMountThread, .AnswerWithinMs = 3000});
    std::vector<std::string> answers;
    TManualResetEvent hung;
    TManualResetEvent release;
    std::atomic<int> ran{0};
    auto start = [&](const std::string& device, const std::string& key, const std::string& value) {
        perDevice.Start(
            [&, value]() -> std::optional<std::string> {
                ++ran;
                if (value == "hangs") {
                    hung.SetEvent();
                    release.WaitFor(kPatienceMs);
                }
                return value;
            },
            [&answers, value](const std::optional<std::string>& answer) {
                answers.push_back(answer ? *answer : value + ": no answer");
            },
            {.Device = device, .Key = key});
    };
    start("/mnt/a", "1", "hangs");
    start("/mnt/a", "2", "behind");
    start("/mnt/b", "1", "b first");
    start("/mnt/b", "2", "b second, replaced");
    start("/mnt/b", "2", "b second");
    ASSERT_TRUE(fLoop->RunUntil([&] { return answers.size() == 4; }, kPatienceMs));
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers,
              (std::vector<std::string>{"b first", "b second", "behind: no answer", "hangs: no answer"}));
    EXPECT_FALSE(perDevice.IsRunning());
    // While it still hangs, its device gives up at once.
    start("/mnt/a", "3", "while hung");
    Settle(perDevice);
    EXPECT_EQ(answers.back(), "while hung: no answer");
    EXPECT_EQ(ran, 3);

    // Its end reaches the UI thread a little after the release.
    release.SetEvent();
    bool again = false;
    for (int attempt = 0; attempt < 100000 && !again; ++attempt) {
        answers.clear();
        start("/mnt/a", "4", "answers again");
        Settle(perDevice);
        again = answers == std::vector<std::string>{"answers again"};
    }
    EXPECT_TRUE(again);
}

// A piece overtaken (its command cancelled) while its device hangs no longer
// counts, and neither does its time: a piece asked of the device after it
// waits behind it, and still gives up in time, as does the next while the
// device hangs; once the device answers, it answers again.
TEST_F(UnawaitedWorkTest, APieceBehindAnOvertakenOneOnADeviceThatDoesNotAnswerGivesUpInTime) {
    TUnawaitedWork<std::optional<std::string>> perDevice(
        {.Place = TWorkPlace::wpMountThread, .AnswerWithinMs = 300});
    std::vector<std::string> answers;
    TManualResetEvent hung;
    TManualResetEvent release;
    auto start = [&](const std::string& value) {
        perDevice.Start(
            [&, value]() -> std::optional<std::string> {
                if (value == "hangs") {
                    hung.SetEvent();
                    release.WaitFor(kPatienceMs);
                }
                return value;
            },
            [&answers, value](const std::optional<std::string>& answer) {
                answers.push_back(answer ? *answer : value + ": no answer");
            },
            {.Device = "/mnt/overtaken"});
    };
    start("hangs");
    ASSERT_TRUE(hung.WaitFor(kPatienceMs));
    perDevice.Overtake();
    start("behind");
    ASSERT_TRUE(fLoop->RunUntil([&] { return !answers.empty(); }, kPatienceMs));
    start("while hung");
    Settle(perDevice);
    EXPECT_EQ(answers, (std::vector<std::string>{"behind: no answer", "while hung: no answer"}));

    release.SetEvent();
    bool again = false;
    for (int attempt = 0; attempt < 100000 && !again; ++attempt) {
        answers.clear();
        start("answers again");
        Settle(perDevice);
        again = answers == std::vector<std::string>{"answers again"};
    }
    EXPECT_TRUE(again);
}

} // namespace
} // namespace bh
