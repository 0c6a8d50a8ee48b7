// The review of stale print jobs, offscreen: its rows and counts, the
// question before a cancellation, the cancellation of the checked jobs only
// through a CUPS scheduler of the test's own (a job changed since the listing
// is refused), and the close refused while the cancellation runs.

#include "cleanup/print_queue_rules.h"
#include "cleanup/print_queue_service.h"
#include "cleanup/widgets/print_queue_review_form.h"
#include "support/private_cupsd.h"
#include "support/qt/modal_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <future>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Columns run 0 document, 1 printer, 2 user, 3 submitted, 4 status, 5 size. topLevelItem() gives
// null for a row that is not there, so a test settles the row count before it reads text.
std::string Text(QTreeWidget* list, int row, int column) {
    return list->topLevelItem(row)->text(column).toStdString();
}

// Setting the state in code emits the same itemChanged signal as a user's click, which lets the
// form's count and button follow.
void Check(QTreeWidget* list, int row) {
    list->topLevelItem(row)->setCheckState(0, Qt::Checked);
}

// A submittedUtc of 0 stands for an unknown time and is listed as "Unknown". The printer and the
// user are the same for every job made here.
TPrintQueueJobInfo Job(uint32_t id, const std::string& document, uint32_t status, int64_t size,
                       TDateTime submittedUtc) {
    TPrintQueueJobInfo job;
    job.PrinterName = "Office";
    job.JobId = id;
    job.DocumentName = document;
    job.UserName = "ann";
    job.Status = status;
    job.SubmittedUtc = submittedUtc;
    job.Size = size;
    return job;
}

// A spooler whose cancellations wait until the test lets them go on.
struct HeldSpooler : IPrintSpooler {
    std::promise<void> Release;
    // Initialized from Release, so it has to be declared after it. Being shared, one set_value()
    // lets every waiting cancellation go, and a later wait returns at once.
    std::shared_future<void> Released = Release.get_future().share();
    std::vector<TSpoolerJob> Jobs;

    // Owner is a plain pointer set by Connect(): the spooler has to outlive the connections it
    // hands out.
    struct Connection : IPrintSpoolerConnection {
        HeldSpooler* Owner = nullptr;
        TSpoolerResult EnumeratePrinters(std::vector<TSpoolerPrinter>&) override { return {}; }
        TSpoolerResult ReadJobs(const TSpoolerPrinter&, std::vector<TSpoolerJob>&) override { return {}; }
        // Hands back the job as the test listed it, so it does not look changed since the listing.
        // An id not in Jobs leaves the caller's job as it was, with the same default result.
        TSpoolerResult ReadJob(const std::string&, uint32_t id, TSpoolerJob& job) override {
            for (const TSpoolerJob& j : Owner->Jobs)
                if (j.JobId == id)
                    job = j;
            return {};
        }
        // Blocks the calling thread until the test fulfils Release. The UI thread must never end
        // up here, as it is the one that does so.
        TSpoolerResult CancelJob(const std::string&, uint32_t) override {
            Owner->Released.wait();
            return {};
        }
    };

    TSpoolDirectory GetSpoolDirectory() override { return {}; }
    std::unique_ptr<IPrintSpoolerConnection> Connect(TSpoolerResult&) override {
        auto connection = std::make_unique<Connection>();
        connection->Owner = this;
        return connection;
    }
};

struct PrintQueueReviewFormTest : testing::Test {
    // Declared before the two environment overrides: their values are built from its path, and
    // destruction in reverse order removes them before the folder.
    test::TempFolder home;
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    test::ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    std::shared_ptr<test::ScriptedUserInteraction> user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation installation{user};
    // Read once per test, so that a job's submission time and the text expected for it come from
    // the same moment.
    TDateTime now = CurrentUtcDateTime();

    void SetUp() override { test::SetTestThemeMode(TThemeMode::tmLight); }
};

TEST_F(PrintQueueReviewFormTest, ListsEveryJobUncheckedAndCountsTheCheckedOnes) {
    // 1,572,864 bytes / 1,048,576 = 1.5 MB, and 2,147,483,648 bytes / 1,073,741,824 = 2.0 GB
    // below.
    TPrintQueueJobInfo unnamed = Job(3, "", JOB_STATUS_PAUSED, 1'572'864, 0);
    TPrintQueueJobInfo jammed = Job(4, "Poster\tA1", JOB_STATUS_ERROR, 2'147'483'648, now - 4);
    // A status text from the queue takes precedence over the words for the status bits: the row
    // reads "Paper jam".
    jammed.StatusText = "Paper jam";
    TPrintQueueReviewForm form(nullptr,
                               {unnamed, jammed, Job(5, "Invoice", JOB_STATUS_PRINTED, 900, now - 2)}, {});
    EXPECT_EQ(form.windowTitle(), "Review stale print jobs");
    EXPECT_EQ(
        form.GetIntroLabel()->text(),
        "These older jobs are still held by local print queues. Review every document before cancelling it; "
        "Brenhavel never deletes spool files directly.");
    QTreeWidget* list = form.GetJobList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(Text(list, 0, 0), "(unnamed document)");
    EXPECT_EQ(Text(list, 0, 1), "Office");
    EXPECT_EQ(Text(list, 0, 2), "ann");
    EXPECT_EQ(Text(list, 0, 3), "Unknown");
    EXPECT_EQ(Text(list, 0, 4), "Paused");
    EXPECT_EQ(Text(list, 0, 5), "1.5 MB");
    // The tab in the name is shown as the visible symbol U+2409 instead of acting as white space
    // in the row.
    EXPECT_EQ(Text(list, 1, 0), "Poster\u2409A1");
    EXPECT_EQ(Text(list, 1, 3), FormatPrintJobSubmitted(now - 4, CurrentUtcOffsetSeconds()));
    EXPECT_EQ(Text(list, 1, 4), "Paper jam");
    EXPECT_EQ(Text(list, 1, 5), "2.0 GB");
    EXPECT_EQ(Text(list, 2, 4), "Printed");
    // Tested as a bit, because the alignment value may carry a vertical flag as well.
    EXPECT_TRUE(list->topLevelItem(0)->textAlignment(5) & Qt::AlignRight);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list->topLevelItem(row)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(form.GetCancelSelectedButton()->isEnabled());
    EXPECT_EQ(form.GetStatusLabel()->text(), "Select the jobs you no longer want printed.");

    Check(list, 0);
    Check(list, 2);
    EXPECT_TRUE(form.GetCancelSelectedButton()->isEnabled());
    EXPECT_EQ(form.GetStatusLabel()->text(), "2 jobs selected.");
    // Each theme gets a form of its own, built after the switch. The first form keeps its two
    // checked rows for the question below.
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        TPrintQueueReviewForm shown(
            nullptr, {unnamed, jammed, Job(5, "Invoice", JOB_STATUS_PRINTED, 900, now - 2)}, {});
        Check(shown.GetJobList(), 0);
        Check(shown.GetJobList(), 2);
        shown.show();
        test::CheckScreenshot(shown, mode, "print-queue-review");
    }
    test::SetTestThemeMode(TThemeMode::tmLight);

    // Declining the question starts nothing; with no row checked only the hint comes.
    user->Answer({idNo});
    // The checked rows hold 1,572,864 + 900 = 1,573,764 bytes, which the question rounds to 1.5
    // MB.
    form.CancelSelectedButtonClick();
    ASSERT_EQ(user->Boxes().size(), 1u);
    EXPECT_EQ(user->Boxes()[0].Caption, "Cancel print jobs");
    EXPECT_EQ(user->Boxes()[0].Text,
              "Cancel 2 selected print jobs, totaling 1.5 MB?\r\n\r\nThe documents will be "
              "removed from their queues and will not print. This cannot be undone.");
    EXPECT_EQ(user->Boxes()[0].Icon, mbiWarning);
    EXPECT_EQ(user->Boxes()[0].DefaultButton, idNo);
    EXPECT_FALSE(form.IsOperationActive());
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    list->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    // Called directly, since the button is disabled with nothing checked and a click would not get
    // this far.
    form.CancelSelectedButtonClick();
    ASSERT_EQ(user->Boxes().size(), 2u);
    EXPECT_EQ(user->Boxes()[1].Caption, "Print queue");
    EXPECT_EQ(user->Boxes()[1].Text, "Select at least one print job to cancel.");
    EXPECT_EQ(user->Boxes()[1].Icon, mbiInformation);
    EXPECT_FALSE(form.IsOperationActive());
}

TEST_F(PrintQueueReviewFormTest, CancelsOnlyTheCheckedJobsThroughCupsAndRefusesAChangedOne) {
    test::PrivateCupsd cupsd;
    if (!cupsd.Running())
        GTEST_SKIP() << cupsd.Problem();
    ASSERT_TRUE(cupsd.AddQueue("office"));
    ASSERT_TRUE(cupsd.AddQueue("stopped"));
    ASSERT_TRUE(cupsd.DisableQueue("stopped"));
    const int held =
        cupsd.SubmitJob("office", "held letter", std::string(3000, 'h'), test::TJobHold::Indefinite);
    const int done = cupsd.SubmitJob("office", "printed letter", std::string(5000, 'p'));
    const int pending = cupsd.SubmitJob("stopped", "waiting letter", std::string(1000, 'w'));
    ASSERT_GT(held * done * pending, 0);
    // The job has to be finished before the listing, or its row would not show the state expected
    // below.
    ASSERT_TRUE(cupsd.WaitUntilCompleted("office", done));
    // The clock runs 8 ahead, so jobs submitted a moment ago already count as stale. The form and
    // both listings share these options.
    const TPrintQueueOptions options{nullptr, [] { return CurrentUtcDateTime() + 8; }};
    std::vector<TPrintQueueJobInfo> jobs;
    std::string error;
    TPrintQueueService::EnumerateStaleJobs(jobs, nullptr, error, options);
    ASSERT_EQ(jobs.size(), 3u) << error;

    TPrintQueueReviewForm form(nullptr, jobs, options);
    QTreeWidget* list = form.GetJobList();
    Check(list, 1); // held
    Check(list, 2); // pending, renamed below
    // Renamed after the form took its listing: the job's id still exists, but its name no longer
    // matches what the user reviewed, so it must be refused.
    ASSERT_EQ(
        test::RunTool({"lp", "-i", "stopped-" + std::to_string(pending), "-o", "job-name=renamed-letter"})
            .ExitCode,
        0);
    user->Answer({idYes});
    form.show();
    form.CancelSelectedButtonClick();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !form.IsOperationActive(); }, 30'000));
    // Never checked, so it keeps the status it was listed with.
    EXPECT_EQ(Text(list, 0, 4), "Retained");
    EXPECT_EQ(Text(list, 1, 4), "Cancelled");
    EXPECT_EQ(Text(list, 2, 4), "Not cancelled: The queue entry changed and was not cancelled.");
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list->topLevelItem(row)->checkState(0), Qt::Unchecked) << row;
    EXPECT_EQ(form.GetStatusLabel()->text(), "1 print job cancelled; 1 could not be cancelled.");
    EXPECT_TRUE(form.GetChanged());
    // The list stays disabled after the cancellation, since its rows describe queues that have
    // changed since; only closing is left.
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(form.GetCancelSelectedButton()->isEnabled());
    EXPECT_TRUE(form.GetCloseButton()->isEnabled());
    test::CheckScreenshot(form, TThemeMode::tmLight, "print-queue-review-cancelled");

    // The vector is refilled, not appended to: it held 3 jobs and now holds the 2 that remain.
    TPrintQueueService::EnumerateStaleJobs(jobs, nullptr, error, options);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].DocumentName, "printed letter");
    EXPECT_EQ(jobs[1].DocumentName, "renamed-letter");
}

TEST_F(PrintQueueReviewFormTest, RefusesToCloseWhileTheCancellationRuns) {
    auto spooler = std::make_shared<HeldSpooler>();
    spooler->Jobs = {Job(1, "Letter", JOB_STATUS_PAUSED, 4096, now - 5)};
    TPrintQueueReviewForm form(nullptr, spooler->Jobs, {spooler, nullptr});
    Check(form.GetJobList(), 0);
    user->Answer({idYes});
    form.show();
    form.CancelSelectedButtonClick();
    // The click has returned while the cancellation still waits in CancelJob(), so the form's busy
    // state can be examined without a race.
    ASSERT_TRUE(form.IsOperationActive());
    EXPECT_EQ(form.GetStatusLabel()->text(), "Cancelling selected jobs through CUPS...");
    EXPECT_FALSE(form.GetJobList()->isEnabled());
    EXPECT_FALSE(form.GetCancelSelectedButton()->isEnabled());
    EXPECT_FALSE(form.GetCloseButton()->isEnabled());
    form.close();
    // Escape reaches a dialog as a key press and not as a close event, so this second way out is
    // tried separately.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.GetStatusLabel()->text(), "Wait for CUPS to finish cancelling the selected jobs.");

    // From here the operation can end. The promise may be fulfilled only once.
    spooler->Release.set_value();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !form.IsOperationActive(); }));
    EXPECT_EQ(form.GetStatusLabel()->text(), "1 print job cancelled.");
    EXPECT_EQ(form.GetJobList()->topLevelItem(0)->text(4), "Cancelled");
    form.close();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(PrintQueueReviewFormTest, ExecuteShowsEvenAnEmptyListAndTellsWhetherAnythingWasCancelled) {
    bool shown = false;
    // Set up before Execute(), which does not return until its window closes. The window is closed
    // even if it is of another type, so a failure cannot hang the test; shown then stays false.
    test::OnNextModal([&](QWidget* window) {
        auto* form = qobject_cast<TPrintQueueReviewForm*>(window);
        shown = form && form->GetJobList()->topLevelItemCount() == 0;
        window->close();
    });
    EXPECT_FALSE(TPrintQueueReviewForm::Execute(nullptr, {}));
    EXPECT_TRUE(shown);
}

} // namespace
} // namespace bh
