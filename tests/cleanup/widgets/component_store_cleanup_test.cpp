// The component-store clean-up with a stand-in command: a script that
// prints DISM-like progress, waits for the test's go and ends with the exit
// code it was given. The polls are the session's housekeeping.

#include "apps/action_data_text.h"
#include "cleanup/overview_action_dispatcher.h"
#include "cleanup/widgets/command_output_form.h"
#include "cleanup/widgets/component_store_cleanup.h"
#include "platform/file_system.h"
#include "support/fake_shell.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/overview_refresh_requests.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace bh {
namespace {

namespace fs = std::filesystem;

// What one ReportError call was given, kept in call order so that a test can count the reports and
// compare their three texts.
struct TReport {
    std::string Caption, Summary, Details;
};

// Each test drives one TComponentStoreCleanup, and the two sides meet through files in fHome: the
// script writes dism.pid and then waits, the test writes go when the command may end. What the
// clean-up tells its surroundings lands in fPaneStatus, fReports, fShell.Queued and the scripted
// message boxes, where the tests read it.
class ComponentStoreCleanupTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    // Temporary files go to a folder inside fHome, so ANoAnswerStartsNothing can look there for
    // leftovers. It has to stay below fHome, because members are built in the order of their
    // declaration and this one uses fHome.
    test::ScopedEnv fTemp{"TMPDIR", fHome.MakeFolder("tmp")};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    TScanSession fSession;
    test::FakeShell fShell;
    TOverviewRefreshRequests fOverviewRefreshes;
    std::vector<std::string> fPaneStatus;
    std::vector<TReport> fReports;
    // Null until a test creates it. Declared after the session, the shell and the lists its
    // callbacks write to, so it is destroyed before them.
    std::unique_ptr<TComponentStoreCleanup> fCleanup;
    // Declared after fCleanup, so the registration ends before the observer it refers to is
    // destroyed.
    TObserverRegistration fRegistration;

    // The test calls OnComplete itself, which lets it look at the state between queueing a refresh
    // and its end: first "Cleanup finished; updating scan...", then an empty status.
    ComponentStoreCleanupTest() { fShell.RunQueuedRefreshes = false; }

    // Prints a first percentage, waits for "go", prints the rest and ends with ExitCode.
    TComponentStoreCleanupServices Services(int exitCode) {
        // The pid is written before anything else, for KillStandInGroup. Percent signs are doubled
        // because the text is printf's format: 10.0%% comes out as 10.0%. The loop also ends when
        // the test's folder is gone, so a leftover script does not wait for ever.
        const std::string script = fHome.WriteFile(
            "dism.sh",
            "#!/bin/sh\n"
            "echo $$ > '" +
                (fHome / "dism.pid") +
                "'\n"
                "printf 'Deployment Image Servicing and Management tool\\n[==   10.0%%   ]\\n'\n"
                "while [ ! -e '" +
                (fHome / "go") + "' ] && [ -d '" + fHome.Path() +
                "' ]; do sleep 0.02; done\n"
                "printf '[=====  45.3%%  ]\\n[===== 100.0%% =====]\\nThe operation completed.\\n'\n"
                "exit " +
                std::to_string(exitCode) + "\n");
        // Argv names the script itself and no shell, so it needs the execute bit for its #! line
        // to take effect.
        fs::permissions(script, fs::perms::owner_all);
        TComponentStoreCleanupServices services;
        // The path is captured by copy, because the callback runs after this function's local
        // string is gone.
        services.Command = [script] { return TComponentCleanupCommand{.Argv = {script}, .Unavailable = {}}; };
        services.SetPaneStatus = [this](const std::string& text) { fPaneStatus.push_back(text); };
        // Hands the paths back unchanged, so the queued refresh can be compared with the row's own
        // two folders.
        services.Kit.RefreshPathsOf = [](const std::vector<std::string>& paths) { return paths; };
        services.Kit.ReportError = [this](const std::string& caption, const std::string& summary,
                                          const std::string& details) {
            fReports.push_back({caption, summary, details});
        };
        return services;
    }

    // The amount is 3 * 1024 * 1024 = 3145728 bytes, which the question shows as 3.0 MB.
    // ActionData packs both folders into one text, and they come back as the two paths of the
    // queued refresh.
    static TOverviewEntry Row() {
        return {.Path = "/winsxs",
                .Amount = 3 * 1024 * 1024,
                .Action = oaCleanComponentStore,
                .ActionData = StringArrayToText({"/winsxs", "/winsxs/Backup"})};
    }

    // The row's action as the overview raises it: through the dispatcher, with the kit of its policy.
    void StartFromRow() {
        // The dispatcher lives only for this call, while the command it starts goes on in
        // fCleanup. The actions have to be registered before the dispatch, or the row would find
        // no handler.
        TOverviewActionDispatcher actions(TCleanupKit(fSession, fShell, fOverviewRefreshes));
        fCleanup->RegisterActions(actions);
        actions.Dispatch(Row());
    }

    // The answer has to be waiting before the row is dispatched, because the question is asked
    // during the dispatch: the command already runs when StartFromRow returns. The observer is
    // registered first so that the later polls reach the clean-up.
    void Start(int exitCode) {
        fCleanup = std::make_unique<TComponentStoreCleanup>(fSession, fShell, fOverviewRefreshes,
                                                            Services(exitCode));
        fRegistration = fSession.AddObserver(*fCleanup, "ComponentCleanup");
        fUser->Answer({idYes});
        StartFromRow();
        ASSERT_TRUE(fCleanup->IsRunning());
    }

    // The 500 ms state timer's ticks, until the condition holds.
    bool PollUntil(const std::function<bool()>& condition) {
        // Each round notifies first and checks afterwards, so the condition sees what that very
        // poll changed. The limit makes a command that never ends fail the test instead of hanging
        // it.
        return test::ProcessEventsUntil(
            [&] {
                fSession.NotifyHousekeeping();
                return condition();
            },
            10'000);
    }

    // Dereferences without a check: the form is null until a clean-up has started, so this, Memo
    // and Status may be used only after Start.
    TCommandOutputForm& Form() const { return *fCleanup->GetOutputForm(); }
    std::string Memo() const { return Form().GetOutputMemo()->toPlainText().toStdString(); }
    std::string Status() const { return Form().GetStatusLabel()->text().toStdString(); }

    // The stand-in leads a session of its own and would outlive the test:
    // its group is ended here, and a clean-up still waiting for it collects
    // its end itself.
    void TearDown() override {
        if (!fCleanup)
            return;
        fHome.WriteFile("go", ""); // in case it has not written its pid yet
        KillStandInGroup();
        // False after NotifyClosed even if the command was alive until now, so the test of the
        // close does not wait here.
        if (fCleanup->IsRunning()) {
            EXPECT_TRUE(PollUntil([&] { return !fCleanup->IsRunning(); }));
        }
        // Only now, because the polls above reach the clean-up through this registration.
        fRegistration.Reset();
    }

    // Only a process that still runs this test's script: its number may
    // already be another's.
    void KillStandInGroup() {
        std::ifstream file(fHome / "dism.pid");
        pid_t pid = 0;
        // A missing or still empty file fails the read. Zero must not get through: kill with 0
        // would signal the test's own process group.
        if (!(file >> pid) || pid <= 0)
            return;
        // The arguments in this file are separated by zero bytes, so it is read whole into a
        // string that keeps them. If the process is gone the file does not open, args stays empty
        // and nothing is killed.
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // A negative number addresses the whole process group, so the sleep the script may be
        // waiting for ends with it.
        if (args.find(fHome / "dism.sh") != std::string::npos)
            ::kill(-pid, SIGKILL);
    }
};

// A full run with exit code 0. Until go is written the script holds its output at 10.0%, which
// keeps the checks up to that point independent of timing.
TEST_F(ComponentStoreCleanupTest, ItRunsInTheBackgroundShowsItsProgressAndReReadsTheStore) {
    Start(0);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Windows component cleanup?");
    EXPECT_NE(fUser->Boxes()[0].Text.find("The displayed 3.0 MB is"), std::string::npos)
        << fUser->Boxes()[0].Text;
    EXPECT_EQ(fUser->Boxes()[0].DefaultButton, idNo);
    EXPECT_TRUE(Form().isVisible());
    ASSERT_TRUE(PollUntil([&] { return Status() == "Windows cleanup 10.0%"; })) << Status();
    // The bar counts tenths of a percent: 10.0% is 100, and the finished run below is 1000.
    EXPECT_EQ(Form().GetProgressBar()->value(), 100);
    // The comparison is exact, so a poll that found no percentage yet and announced "running..."
    // again would fail it.
    EXPECT_EQ(fPaneStatus, (std::vector<std::string>{"Windows cleanup running...", "Windows cleanup 10.0%"}));
    // The output sits in a folder only we can reach.
    const std::string outputFile = fCleanup->GetOutputFileName();
    // The mask leaves the nine permission bits alone, so a set-group-ID bit taken over from the
    // parent folder does not matter.
    EXPECT_EQ(fs::status(fs::path(outputFile).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);

    // Closed, the window takes no updates; a second request shows it again,
    // asks nothing and refills it from the file.
    Form().CloseButtonClick();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_TRUE(Memo().empty());
    StartFromRow();
    EXPECT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(Memo(), "Deployment Image Servicing and Management tool\n[==   10.0%   ]\n");

    // The script now prints 45.3% and 100.0% without a pause, so one poll may see both. For that
    // reason only the final state is checked from here on.
    fHome.WriteFile("go", "");
    ASSERT_TRUE(PollUntil([&] { return !fCleanup->IsRunning(); }));
    EXPECT_EQ(Status(), "Windows cleanup completed. Refresh the overview when ready.");
    EXPECT_EQ(Form().GetProgressBar()->value(), 1000);
    EXPECT_NE(Memo().find("The operation completed."), std::string::npos);
    EXPECT_TRUE(fReports.empty());
    EXPECT_FALSE(fs::exists(outputFile));
    ASSERT_EQ(fShell.Queued.size(), 1u);
    EXPECT_EQ(fShell.Queued[0].Paths, (std::vector<std::string>{"/winsxs", "/winsxs/Backup"}));
    EXPECT_EQ(fShell.Queued[0].ExpectedPresentationGeneration, fSession.GetPresentationGeneration());
    EXPECT_EQ(fPaneStatus.back(), "Cleanup finished; updating scan...");
    fShell.Queued[0].OnComplete();
    EXPECT_EQ(fPaneStatus.back(), "");
}

// The script prints the same text whatever its exit code, "The operation completed." included, so
// the 3 alone makes this run a failure.
TEST_F(ComponentStoreCleanupTest, AFailingExitIsReportedWithTheWholeOutput) {
    Start(3);
    fHome.WriteFile("go", "");
    ASSERT_TRUE(PollUntil([&] { return !fCleanup->IsRunning(); }));
    EXPECT_EQ(Status(), "Windows cleanup failed.");
    ASSERT_EQ(fReports.size(), 1u);
    EXPECT_EQ(fReports[0].Caption, "Windows component cleanup");
    EXPECT_EQ(fReports[0].Summary, "Windows component cleanup failed.");
    // With position 0, rfind matches only at the very start, so this tests a prefix. The added
    // first line ends with \r\n, while the command's own lines keep their \n.
    EXPECT_EQ(fReports[0].Details.rfind("Command exited with code 3.\r\nDeployment Image", 0), 0u)
        << fReports[0].Details;
    EXPECT_NE(fReports[0].Details.find("The operation completed.\n"), std::string::npos);
    // Searched in the whole list and not just at its end, because a refresh is queued after a
    // failure too and may set a later text.
    EXPECT_NE(std::find(fPaneStatus.begin(), fPaneStatus.end(), "Windows cleanup failed"), fPaneStatus.end());
    // The store's folders are read again in either case.
    EXPECT_EQ(fShell.Queued.size(), 1u);
}

TEST_F(ComponentStoreCleanupTest, AnEndAfterANewPresentationReReadsNothing) {
    Start(0);
    // Advanced while the script still waits, so the command ends in a later presentation than the
    // one its row came from. The pane text must still be cleared, or it would go on naming a run
    // that is over.
    fSession.AdvancePresentationGeneration();
    fHome.WriteFile("go", "");
    ASSERT_TRUE(PollUntil([&] { return !fCleanup->IsRunning(); }));
    EXPECT_TRUE(fShell.Queued.empty());
    EXPECT_EQ(fPaneStatus.back(), "");
}

TEST_F(ComponentStoreCleanupTest, WithoutTheWindowsInstallationNothingIsAskedOrStarted) {
    // Command, SetPaneStatus and RefreshPathsOf are empty functions here. Calling an empty
    // std::function throws, so the test also shows that this path calls none of them unchecked.
    fCleanup = std::make_unique<TComponentStoreCleanup>(
        fSession, fShell, fOverviewRefreshes,
        TComponentStoreCleanupServices{
            .Command = {},
            .SetPaneStatus = {},
            .Kit = {.ReportError =
                        [this](const std::string& caption, const std::string& summary,
                               const std::string& details) {
                            fReports.push_back({caption, summary, details});
                        }},
        });
    StartFromRow();
    EXPECT_FALSE(fCleanup->IsRunning());
    EXPECT_TRUE(fUser->Boxes().empty());
    EXPECT_EQ(fCleanup->GetOutputForm(), nullptr);
    ASSERT_EQ(fReports.size(), 1u);
    EXPECT_EQ(fReports[0].Summary, "Windows could not start the requested cleanup.");
    EXPECT_NE(fReports[0].Details.find("Windows installation"), std::string::npos);
}

TEST_F(ComponentStoreCleanupTest, ANoAnswerStartsNothing) {
    fCleanup = std::make_unique<TComponentStoreCleanup>(fSession, fShell, fOverviewRefreshes, Services(0));
    fUser->Answer({idNo});
    StartFromRow();
    EXPECT_FALSE(fCleanup->IsRunning());
    // TMPDIR points here, so an output folder made before the answer would show up.
    EXPECT_TRUE(fs::is_empty(fHome / "tmp"));
}

TEST_F(ComponentStoreCleanupTest, TheCloseLeavesTheCommandRunningWithItsOutput) {
    Start(0);
    const std::string outputFile = fCleanup->GetOutputFileName();
    fSession.NotifyClosed();
    // A copy from right after the close: the housekeeping call and the end of the command below
    // must add nothing to it.
    const std::vector<std::string> statusAtClose = fPaneStatus;
    EXPECT_FALSE(fCleanup->IsRunning());
    fSession.NotifyHousekeeping();
    fHome.WriteFile("go", "");
    // The command ends on its own and its output stays for the user to read.
    ASSERT_TRUE(test::ProcessEventsUntil([&] {
        return ReadFileBytes(outputFile).value_or("").find("The operation completed.") != std::string::npos;
    }));
    // Nothing reports its end.
    EXPECT_EQ(fPaneStatus, statusAtClose);
    EXPECT_TRUE(fReports.empty());
    // After a close the clean-up leaves the output on disk, so the test removes the folder itself.
    fs::remove_all(fs::path(outputFile).parent_path());
}

TEST_F(ComponentStoreCleanupTest, AUserWhoScrolledUpKeepsThePlace) {
    Start(0);
    // Once its first lines are in, the script stays silent until go is written, so what follows in
    // the window comes from this test alone.
    ASSERT_TRUE(PollUntil([&] { return !Memo().empty(); }));
    TCommandOutputForm& form = Form();
    std::string lines;
    // Enough lines to overflow the window. If all fitted, the bar's maximum would be 0 and the
    // checks could not tell top from bottom.
    for (int i = 0; i < 200; ++i)
        lines += "line " + std::to_string(i) + "\n";
    form.UpdateCommand(lines, "");
    QScrollBar* bar = form.GetOutputMemo()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    form.UpdateCommand("more\n", "");
    EXPECT_EQ(bar->value(), bar->maximum());
    // Up at the top, new output leaves the place alone.
    QTextCursor top = form.GetOutputMemo()->textCursor();
    top.movePosition(QTextCursor::Start);
    form.GetOutputMemo()->setTextCursor(top);
    bar->setValue(0);
    form.UpdateCommand("even more\n", "");
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(ComponentStoreCleanupTest, TheOutputWindowFollowsTheTheme) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        TCommandOutputForm form(nullptr);
        form.BeginCommand(
            "Windows component cleanup",
            "Windows is cleaning superseded components in the background. You can move or close "
            "this window and continue using Brenhavel.");
        // The second argument is the percentage to show: "45.3%" puts the bar at 453. The number
        // inside the output text is only text for the memo.
        form.UpdateCommand("Deployment Image Servicing and Management tool\nVersion: 10.0.22621.1\n\nImage "
                           "Version: 10.0.22631.4460\n\n[===========================45.3%          ]\n",
                           "45.3%");
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return form.isVisible(); }));
        EXPECT_EQ(form.GetProgressBar()->value(), 453);
        test::CheckScreenshot(form, mode, "command-output-form");
    }
    // The mode outlives this test, so it is set back for those that run after it.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
