// The hand-overs of the overview's rows and the "Windows Storage" launchers,
// through stub handlers that the desktop names for their links (a temporary
// XDG_DATA_HOME), and the review of stale print jobs with its follow-ups.

#include "cleanup/overview_action_dispatcher.h"
#include "cleanup/widgets/handovers.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "support/fake_shell.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/command_bar.h"

#include <QAction>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// Links take the real way through the desktop to a stub script, and the tests read back what it
// wrote to handled.txt. Requests to the file manager are only recorded in fShown, and messages go
// to the scripted user.
class HandoversTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedDesktopHome fDesktopHome{fHome.Path()};
    // xdg-open hands links to their handler only where there is a display.
    test::ScopedEnv fDisplay{"DISPLAY", ":97"};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    TScanSession fSession;
    test::FakeShell fShell;
    TOverviewRefreshRequests fOverviewRefreshes;
    std::vector<std::string> fShown;

    // The real desktop, but the file manager only records what it was asked to show.
    THandoverServices Services() {
        // OpenUri keeps its default, so links really leave through the desktop; a test that needs
        // a refusal replaces it.
        THandoverServices services;
        services.ShowInFileManager = [this](const std::string& path) { fShown.push_back(path); };
        return services;
    }

    // A handler of the schemes that writes the links it gets to handled.txt.
    void RegisterStubHandler(const std::vector<std::string>& schemes) {
        // The script appends one line for each argument, so links of several calls add up in
        // handled.txt in the order they arrived.
        const std::string program = fHome.WriteFile(
            "bin/stub-handler", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (fHome / "handled.txt") + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        std::string list = "[Default Applications]\n";
        for (const std::string& scheme : schemes) {
            // One desktop entry for each scheme, tied to it by a line in mimeapps.list. The
            // desktop puts the link in place of %u, which is how the script gets it as its
            // argument.
            fHome.WriteFile("data/applications/stub-" + scheme + ".desktop",
                            "[Desktop Entry]\nType=Application\nName=Stub\nExec=" + program +
                                " %u\nIcon=stub\n");
            list += "x-scheme-handler/" + scheme + "=stub-" + scheme + ".desktop\n";
        }
        fHome.WriteFile("config/mimeapps.list", list);
    }

    // A file that is not there yet reads as empty, which means that no link has arrived.
    std::string Handled() const { return ReadFileBytes(fHome / "handled.txt").value_or(""); }

    // xdg-open is a shell script that runs several programs: on a busy
    // machine the handler writes seconds later.
    bool WaitUntilHandled(const std::string& expected) const {
        // Compares the whole content, so an extra or repeated link fails the wait as much as a
        // missing one.
        return test::ProcessEventsUntil([&] { return Handled() == expected; }, 30'000);
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Caption + ": " + box.Text);
        return texts;
    }
};

TEST_F(HandoversTest, AnApplicationsStorageOpensItsHandlerOrElseTheFolder) {
    // Pairs an action with the scheme it opens, so one loop can take all three through the same
    // steps.
    struct TCase {
        void (THandovers::*Action)(const TOverviewEntry&);
        std::string Scheme;
    };
    const TCase cases[] = {{&THandovers::ManageAppleBackups, "itms"},
                           {&THandovers::ManageOutlookData, "ms-outlook"},
                           {&THandovers::ManageDellRecovery, "supportassist"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Scheme);
        // Each round has to start without a handler, or the stub of the round before would still
        // be registered and its links still be in the file. Removing what does not exist is no
        // error, so the first round passes too.
        fs::remove(fHome / "handled.txt");
        fs::remove_all(fHome / "data");
        fs::remove(fHome / "config/mimeapps.list");
        fShown.clear();
        THandovers handovers(fSession, fShell, Services());
        const TOverviewEntry row{.Path = fHome / "backups"};

        // No handler: the row's folder in the file manager.
        (handovers.*c.Action)(row);
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return fShown == std::vector<std::string>{row.Path}; }))
            << fShown.size();

        // The same THandovers is used again after the handler appears, so the failure before must
        // not be remembered.
        RegisterStubHandler({c.Scheme});
        (handovers.*c.Action)(row);
        // The link is the bare scheme with its colon, for example "itms:", and the line break
        // comes from the stub's printf.
        EXPECT_TRUE(WaitUntilHandled(c.Scheme + ":\n")) << Handled();
        // Still the one entry from the first call: with a handler present the folder is not opened
        // as well.
        EXPECT_EQ(fShown.size(), 1u);
    }
    EXPECT_TRUE(fUser->Boxes().empty());
}

TEST_F(HandoversTest, WhatBelongsToTheWindowsInstallationSaysSo) {
    THandovers handovers(fSession, fShell, Services());
    handovers.FreeOneDriveSpace({.Path = "/home/user/OneDrive", .Amount = 1024});
    handovers.OpenSystemProtection();
    // With an empty path the message carries the system's error text after the launcher's own
    // sentence.
    handovers.OpenWindowsDiskCleanup({.Path = ""});
    EXPECT_EQ(
        Texts(),
        (std::vector<std::string>{
            "Free OneDrive space: OneDrive files can be made online-only only by the Windows installation "
            "that syncs them. Start Windows and use Free up space in OneDrive there.",
            "System restore and snapshot storage: Windows could not open System Protection. No recovery "
            "data was changed.",
            "Windows Disk Cleanup: Windows Disk Cleanup could not be opened.\r\n\r\nNo such file or "
            "directory."}));
    EXPECT_TRUE(fShown.empty());

    // Closing, Disk Cleanup does nothing.
    fSession.SetClosing();
    // The count stays at the three boxes from above, so closing suppresses even the message.
    handovers.OpenWindowsDiskCleanup({.Path = "/"});
    EXPECT_EQ(fUser->Boxes().size(), 3u);
}

TEST_F(HandoversTest, TheWindowsStorageLaunchersShowOnlyForARegisteredSettingsHandler) {
    // Declared before the hand-overs that put their commands into it, so it is destroyed after
    // them.
    TCommandBar bar;
    fShell.CommandBar = &bar;
    THandovers handovers(fSession, fShell, Services());
    handovers.InstallCommands(bar, QIcon());
    auto* button = bar.findChild<QToolButton*>(QStringLiteral("btnWindowsStorage"));
    ASSERT_NE(button, nullptr);
    // A widget counts as visible only while its parents are shown. Without this the checks for a
    // hidden button would pass whatever the update did.
    bar.show();
    // This variant has its result ready on return, so the checks follow directly.
    // UpdateWindowsStorageButtons below delivers later and has to be waited for.
    handovers.UpdateWindowsStorageButtonsNow();
    EXPECT_FALSE(handovers.IsWindowsStorageVisible());
    EXPECT_FALSE(button->isVisible());
    for (QAction* action : {handovers.GetCleanupRecommendationsAction(), handovers.GetStorageSenseAction(),
                            handovers.GetDiskCleanupAction(), handovers.GetManageRestorePointsAction()})
        EXPECT_FALSE(action->isVisible()) << action->text().toStdString();

    RegisterStubHandler({"ms-settings"});
    handovers.UpdateWindowsStorageButtons();
    // The tool bar shows a button when it lays itself out again, an event later.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return handovers.IsWindowsStorageVisible(); }));
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return button->isVisible(); }));
    EXPECT_TRUE(handovers.GetCleanupRecommendationsAction()->isVisible());
    EXPECT_TRUE(handovers.GetStorageSenseAction()->isVisible());
    // The settings handler serves only the two actions that open ms-settings links, so these two
    // stay hidden although the button now shows.
    EXPECT_FALSE(handovers.GetDiskCleanupAction()->isVisible());
    EXPECT_FALSE(handovers.GetManageRestorePointsAction()->isVisible());
    EXPECT_EQ(handovers.GetCleanupRecommendationsAction()->text(), "Cleanup Advice");

    // The second launcher is triggered only after the first link has arrived. Both append to the
    // same file, and without the wait in between their order would be open.
    handovers.GetStorageSenseAction()->trigger();
    EXPECT_TRUE(WaitUntilHandled("ms-settings:storagepolicies\n")) << Handled();
    handovers.GetCleanupRecommendationsAction()->trigger();
    EXPECT_TRUE(WaitUntilHandled("ms-settings:storagepolicies\nms-settings:storagerecommendations\n"))
        << Handled();
    EXPECT_TRUE(fUser->Boxes().empty());

    // A link the desktop refuses says so, titled with the launcher's name.
    THandoverServices refusing = Services();
    refusing.OpenUri = [](const std::string&) { return false; };
    // Replaces the services of the existing object, so the launchers that are already installed
    // use the refusing OpenUri from here on.
    handovers.SetServices(refusing);
    handovers.GetStorageSenseAction()->trigger();
    EXPECT_TRUE(test::ProcessEventsUntil([&] {
        return Texts() == std::vector<std::string>{"Storage Sense: Storage Sense could not be opened."};
    }));
}

// Follows a review from the row to its follow-ups: KeptPrintJobs supplies the jobs,
// ReviewPrintJobs records them and answers with fCancelled, the refresh waits in fShell.Queued,
// and BeginPrintQueueDiscovery notes each new search in fDiscoveries.
class PrintQueueReviewTest : public HandoversTest {
protected:
    test::TempFolder fDisk;
    std::vector<std::string> fDiscoveries;
    std::vector<std::vector<TPrintQueueJobInfo>> fReviewed;
    bool fCancelled = true;
    std::string fSpoolFolder;

    PrintQueueReviewTest() {
        // The spool folder is made inside the scanned folder and before the scan, so that the scan
        // knows it.
        fSpoolFolder = fDisk.MakeFolder("spool");
        auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fDisk.Path()));
        root->CheckInitialize();
        fSession.GetState().PublishCurrentScan(std::move(root));
        // Refreshes stay queued until the test calls OnComplete, so it can act between the request
        // and its end.
        fShell.RunQueuedRefreshes = false;
    }

    // The row's action as the overview raises it: through the dispatcher, with the kit of its policy.
    void Review(THandovers& handovers) {
        TOverviewActionDispatcher actions(TCleanupKit(fSession, fShell, fOverviewRefreshes));
        handovers.RegisterActions(actions);
        actions.Dispatch({.Action = oaReviewPrintQueue});
    }

    // The number of jobs is fixed when the services are made, but fSpoolFolder and fCancelled are
    // read at each call, so a test can change them between two reviews. The jobs are default
    // values, since only their number is checked.
    THandoverServices PrintServices(size_t jobs) {
        THandoverServices services = Services();
        services.KeptPrintJobs = [this, jobs] {
            TPrintQueueDiscoveryResult result;
            result.SpoolDirectory = fSpoolFolder;
            result.Jobs.resize(jobs);
            return result;
        };
        services.BeginPrintQueueDiscovery = [this](const std::string& root) { fDiscoveries.push_back(root); };
        services.ReviewPrintJobs = [this](QWidget*, const std::vector<TPrintQueueJobInfo>& jobs) {
            fReviewed.push_back(jobs);
            return fCancelled;
        };
        return services;
    }
};

TEST_F(PrintQueueReviewTest, ACancellationReReadsTheSpoolFolderThenLooksForJobsAgain) {
    THandovers handovers(fSession, fShell, PrintServices(2));
    Review(handovers);
    ASSERT_EQ(fReviewed.size(), 1u);
    EXPECT_EQ(fReviewed[0].size(), 2u);
    ASSERT_EQ(fShell.Queued.size(), 1u);
    EXPECT_EQ(fShell.Queued[0].Paths, std::vector<std::string>{fSpoolFolder});
    EXPECT_EQ(fShell.Queued[0].ErrorTitle, "Print queue refresh");
    EXPECT_TRUE(fShell.Queued[0].RefreshOverview);
    // The new search must wait for the refresh, so nothing has started before OnComplete. It then
    // gets the scanned root and not the spool folder.
    EXPECT_TRUE(fDiscoveries.empty());
    fShell.Queued[0].OnComplete();
    EXPECT_EQ(fDiscoveries, std::vector<std::string>{fDisk.Path()});

    // A refresh that ends after a new presentation starts nothing.
    Review(handovers);
    ASSERT_EQ(fShell.Queued.size(), 2u);
    // Advanced between the queueing and the end of the refresh. The completion then belongs to an
    // earlier presentation, and the count stays at the one search from before.
    fSession.AdvancePresentationGeneration();
    fShell.Queued[1].OnComplete();
    EXPECT_EQ(fDiscoveries.size(), 1u);

    // Without a spool folder the jobs are looked for at once.
    fSpoolFolder.clear();
    Review(handovers);
    // No third refresh is queued, because there is no folder to read again, yet the second search
    // has already begun when Review returns.
    EXPECT_EQ(fShell.Queued.size(), 2u);
    EXPECT_EQ(fDiscoveries, (std::vector<std::string>{fDisk.Path(), fDisk.Path()}));
}

TEST_F(PrintQueueReviewTest, NoJobsOrNoCancellationRefreshesNothing) {
    // Without jobs the review is not opened at all and a message takes its place.
    THandovers none(fSession, fShell, PrintServices(0));
    Review(none);
    EXPECT_TRUE(fReviewed.empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Print queue: No stale local print jobs are currently available to review."});

    // Here the review does open with its one job, but it reports that nothing was cancelled, so
    // neither a refresh nor a search follows.
    fCancelled = false;
    THandovers kept(fSession, fShell, PrintServices(1));
    Review(kept);
    EXPECT_EQ(fReviewed.size(), 1u);
    EXPECT_TRUE(fShell.Queued.empty());
    EXPECT_TRUE(fDiscoveries.empty());
}

} // namespace
} // namespace bh
