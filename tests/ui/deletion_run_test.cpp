// One deletion run as the windows start it: the question and what ends the
// run before any operation, the verification on a thread of its own (never
// held up by the pool), the operation with its failure box, the tally and
// the completion, in their order.

#include "foundation/file_operation.h"
#include "platform/mount_threads.h"
#include "support/file_helpers.h"
#include "support/held_pool.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/deletion_run.h"
#include "ui/widgets/progress_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

class HookedUser : public test::ScriptedUserInteraction {
public:
    std::function<void()> DuringNextBox;
    TDialogResult ShowMessageBox(const TMessageBoxRequest& request) override {
        if (DuringNextBox) {
            auto during = std::move(DuringNextBox);
            DuringNextBox = nullptr;
            during();
        }
        return ScriptedUserInteraction::ShowMessageBox(request);
    }
};

class DeletionRunTest : public ::testing::Test {
protected:
    test::TempFolder fDisk;
    std::shared_ptr<HookedUser> fUser = std::make_shared<HookedUser>();
    TUserInteractionInstallation fUserInstallation{fUser};
    QWidget fOwner;
    std::vector<std::string> fSteps;

    // A run of the given files that records its steps.
    TDeletionRun Run(std::vector<std::string> files, bool allowUndo) {
        TDeletionRun run;
        run.Operation.FileNames = std::move(files);
        run.Operation.AllowUndo = allowUndo;
        run.Question = TMessageBoxRequest{.Caption = "Delete?", .Buttons = mbbYesNo, .DefaultButton = idNo};
        run.OnEnded = [this] { fSteps.push_back("ended"); };
        run.OnComplete = [this](const TFileOperationResult& result) {
            fSteps.push_back("complete " + std::to_string(result.DeletedFiles.size()) +
                             (fOwner.isEnabled() ? " enabled" : " disabled"));
        };
        run.OnAbandoned = [this] { fSteps.push_back("abandoned"); };
        return run;
    }
    bool UntilIdle() {
        return test::ProcessEventsUntil([] { return !IsFileOperationActive(); });
    }
};

TEST_F(DeletionRunTest, ADeclinedQuestionCountsWhileOpenAndEndsTheRun) {
    fDisk.WriteFile("stays.txt", "s");
    bool countedWhileOpen = false;
    fUser->DuringNextBox = [&] { countedWhileOpen = IsFileOperationActive(); };
    fUser->Answer({idNo});
    EXPECT_FALSE(StartDeletionRun(&fOwner, Run({fDisk / "stays.txt"}, true)));
    EXPECT_TRUE(countedWhileOpen);
    EXPECT_FALSE(IsFileOperationActive());
    EXPECT_TRUE(fOwner.isEnabled());
    EXPECT_TRUE(test::EntryExists(fDisk / "stays.txt"));
    EXPECT_EQ(fSteps, (std::vector<std::string>{"ended", "abandoned"}));
}

TEST_F(DeletionRunTest, WhatIsNoLongerWantedEndsTheRunAfterYes) {
    fDisk.WriteFile("stays.txt", "s");
    TDeletionRun run = Run({fDisk / "stays.txt"}, true);
    run.StillWanted = [this] {
        fSteps.push_back("still wanted?");
        return false;
    };
    fUser->Answer({idYes});
    EXPECT_FALSE(StartDeletionRun(&fOwner, std::move(run)));
    EXPECT_TRUE(test::EntryExists(fDisk / "stays.txt"));
    EXPECT_EQ(fSteps, (std::vector<std::string>{"still wanted?", "ended", "abandoned"}));
}

TEST_F(DeletionRunTest, APermanentDeletionTalliesThenCompletesAndAFailureHasItsBox) {
    fDisk.WriteFile("goes.txt", "g");
    TDeletionRun run = Run({fDisk / "goes.txt"}, false);
    run.FailureCaption = "Delete files";
    // The free space is captured on the operation's thread: a mount may hang.
    std::thread::id capturedOn;
    run.BeginTally = [this, &capturedOn]() -> TDeletionTally {
        fSteps.push_back("tally begins");
        return {.Capture = [&capturedOn] { capturedOn = std::this_thread::get_id(); },
                .Record =
                    [this, &capturedOn](const std::vector<std::string>& deleted) {
                        fSteps.push_back(std::string(capturedOn == std::thread::id() ? "" : "captured, ") +
                                         "tally " + std::to_string(deleted.size()));
                    }};
    };
    fUser->Answer({idYes});
    EXPECT_TRUE(StartDeletionRun(&fOwner, std::move(run)));
    EXPECT_FALSE(fOwner.isEnabled());
    ASSERT_TRUE(UntilIdle());
    EXPECT_FALSE(test::EntryExists(fDisk / "goes.txt"));
    EXPECT_EQ(fSteps,
              (std::vector<std::string>{"tally begins", "ended", "captured, tally 1", "complete 1 enabled"}));
    EXPECT_NE(capturedOn, std::this_thread::get_id());
    EXPECT_EQ(fUser->Boxes().size(), 1u);

    // A refused item fails the permanent deletion: its box comes before the completion.
    fSteps.clear();
    fDisk.WriteFile("refused.txt", "r");
    run = Run({fDisk / "refused.txt"}, false);
    run.FailureCaption = "Delete files";
    run.Operation.VerifyItem = [](const TFileOperationItem&) { return false; };
    run.OnComplete = [this](const TFileOperationResult&) {
        fSteps.push_back("complete after " + fUser->Boxes().back().Caption);
    };
    fUser->Answer({idYes});
    EXPECT_TRUE(StartDeletionRun(&fOwner, std::move(run)));
    ASSERT_TRUE(UntilIdle());
    EXPECT_TRUE(test::EntryExists(fDisk / "refused.txt"));
    EXPECT_EQ(fSteps, (std::vector<std::string>{"ended", "complete after Delete files"}));
    EXPECT_EQ(fUser->Boxes().back().Icon, mbiError);
    // The box names the cause in words, as every road does, the code staying in the log.
    EXPECT_EQ(fUser->Boxes().back().Text,
              "The deletion could not be completed.\r\n\r\n1 item changed after it was listed and stays.");
}

TEST_F(DeletionRunTest, AFailedVerificationShowsItsBoxAndEndsTheRun) {
    fDisk.WriteFile("stays.txt", "s");
    TDeletionRun run = Run({fDisk / "stays.txt"}, true);
    run.Question.reset();
    run.VerificationCaption = "Move to Trash";
    run.Verify = [](TDeleteFilesRequest&, std::string& failure) {
        failure = "changed meanwhile";
        return false;
    };
    EXPECT_TRUE(StartDeletionRun(&fOwner, std::move(run)));
    EXPECT_FALSE(fOwner.isEnabled());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fSteps.size() == 2; }));
    EXPECT_EQ(fSteps, (std::vector<std::string>{"ended", "abandoned"}));
    EXPECT_TRUE(fOwner.isEnabled());
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Move to Trash");
    EXPECT_EQ(fUser->Boxes()[0].Text, "changed meanwhile");
    EXPECT_TRUE(test::EntryExists(fDisk / "stays.txt"));
}

TEST_F(DeletionRunTest, AMountHoldingEveryPoolThreadHoldsUpNeitherTheVerificationNorTheOperation) {
    fDisk.WriteFile("goes.txt", "g");
    TDeletionRun run = Run({}, false);
    run.Question.reset();
    run.Verify = [this](TDeleteFilesRequest& operation, std::string&) {
        operation.FileNames = {fDisk / "goes.txt"};
        return true;
    };
    test::HeldPool held;
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return held.AllHeld(); }));
    EXPECT_TRUE(StartDeletionRun(&fOwner, std::move(run)));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fSteps.size() == 2; }));
    EXPECT_EQ(fSteps, (std::vector<std::string>{"ended", "complete 1 enabled"}));
    EXPECT_FALSE(test::EntryExists(fDisk / "goes.txt"));
}

// Cancel while the verification waits on the disk, as on a mount that does
// not answer: inside the verification, or queued behind another look that
// holds the mount's thread. What the run held goes at the Cancel; a
// verification that had not begun never runs, and the run completes as
// cancelled at once, not when the disk answers.
TEST_F(DeletionRunTest, CancelWhileTheRunWaitsOnItsDiskEndsItAtOnceAndNothingGoesLater) {
    enum class TWaits { wInTheVerification, wBehindItsMount };
    const struct {
        const char* Name;
        TWaits Waits;
        std::vector<std::string> StepsBeforeTheAnswer;
    } cases[] = {
        {"the verification waits on its disk", TWaits::wInTheVerification, {"ended"}},
        {"the verification waits behind its mount", TWaits::wBehindItsMount, {"ended", "complete 0 enabled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fSteps.clear();
        const std::string stays = fDisk.WriteFile("stays.txt", "s");
        TDeletionRun run = Run({stays}, false);
        // The disk does not answer until the test lets it go.
        std::promise<void> answer;
        std::shared_future<void> answered = answer.get_future().share();
        std::promise<void> holding;
        if (c.Waits == TWaits::wBehindItsMount) {
            TMountThreads::Get().RunOnPath(stays, [answered, &holding](const std::string&) {
                holding.set_value();
                answered.wait();
            });
            holding.get_future().wait();
        }
        std::promise<void> verifying;
        auto verified = std::make_shared<std::atomic<bool>>(false);
        run.Verify = [c, answered, verified, &verifying](TDeleteFilesRequest&, std::string&) {
            verified->store(true);
            if (c.Waits == TWaits::wInTheVerification) {
                verifying.set_value();
                answered.wait();
            }
            return true;
        };
        fUser->Answer({idYes});
        ASSERT_TRUE(StartDeletionRun(&fOwner, std::move(run)));
        if (c.Waits == TWaits::wInTheVerification)
            verifying.get_future().wait();
        TProgressWindow* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<TProgressWindow*>(widget); shown && shown->isVisible())
                window = shown;
        ASSERT_NE(window, nullptr);
        window->GetCancelButton()->click();
        // What the run held is let go at the Cancel, not when the disk answers.
        EXPECT_EQ(fSteps, (std::vector<std::string>{"ended"}));
        EXPECT_TRUE(fOwner.isEnabled());
        // What the Cancel posted runs before a call posted after it.
        bool queuedAfter = false;
        QTimer::singleShot(0, [&queuedAfter] { queuedAfter = true; });
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return queuedAfter; }));
        EXPECT_EQ(fSteps, c.StepsBeforeTheAnswer);

        answer.set_value();
        // Once a later look at the mount ran, a verification queued before it would have.
        std::promise<void> after;
        TMountThreads::Get().RunOnPath(stays, [&after](const std::string&) { after.set_value(); });
        std::future<void> afterRan = after.get_future();
        ASSERT_TRUE(test::ProcessEventsUntil([&] {
            return afterRan.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   fSteps.size() == 2;
        }));
        ASSERT_TRUE(UntilIdle());
        EXPECT_EQ(fSteps, (std::vector<std::string>{"ended", "complete 0 enabled"}));
        EXPECT_EQ(verified->load(), c.Waits == TWaits::wInTheVerification);
        EXPECT_TRUE(test::EntryExists(stays));
    }
}

} // namespace
} // namespace bh
