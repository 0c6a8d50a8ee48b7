// The clean-up command runner with fake tools first on PATH, on the plain UI
// loop: the question, the wait window and the disabled window, the exit
// codes (success, the caller's unsupported code, failures with their
// output), start failures, pkexec's dismissed prompt, and the folders read
// again afterwards. Also the start test, the refresh paths and the summary.

#include "apps/action_data_text.h"
#include "cleanup/cleanup_command_runner.h"
#include "cleanup/overview_action_dispatcher.h"
#include "foundation/size_format.h"
#include "platform/captured_process.h"
#include "platform/elevation.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "support/fake_shell.h"
#include "support/file_helpers.h"
#include "support/plain_ui_loop_test.h"
#include "support/running_scan_task.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Builds the entry that a directory listing would give for one name. Just the name and the folder
// or file attribute are set, and that attribute decides whether AsFolder can be used on the child
// made from it. Sizes and times stay at their defaults, since these tests look at paths.
TFindData Data(const std::string& name, bool folder) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    return data;
}

// One call of the kit's ReportError, kept in the order of arrival. Tests that run several cases
// clear the list between them, so that entry 0 belongs to the current case.
struct Error {
    std::string Caption, Summary, Details;
};

// Keeps each overview refresh that is asked for and carries none out, so a test can count the
// requests and look at their scope.
class OverviewRefreshes : public IOverviewRefreshObserver {
public:
    std::vector<TOverviewRefresh> Heard;
    void OnOverviewRefreshWanted(const TOverviewRefresh& refresh) override { Heard.push_back(refresh); }
};

class CleanupCommandTest : public test::PlainUiLoopTest {
protected:
    // The number comes back as text in the recorded window calls, "disable 7" and "enable 7".
    // RunToEnd compares with that text, so a change here must be made there and in the expected
    // lists too.
    static constexpr TWindowHandle kWindow = 7;
    test::TempFolder fTools;
    // Must be declared after fTools, whose path it uses. The temporary folder comes first, so a
    // script named npm or docker wins over an installed one, while /usr/bin and /bin still supply
    // the rm, cat and touch that the scripts call.
    test::ScopedEnv fPath{"PATH", fTools.Path() + ":relative/bin:/usr/bin:/bin"};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    // Takes fUser in its initialiser, so it has to stay below it. The questions and message boxes
    // of the code under test then reach the scripted user instead of a real dialog.
    TUserInteractionInstallation fUserInstallation{fUser};
    TScanSession fSession;
    test::FakeShell fShell;
    OverviewRefreshes fOverview;
    TOverviewRefreshRequests fOverviewRefreshes;
    // Declared after both the request object and the observer, so it is destroyed before them and
    // the registration does not outlive either.
    TObserverRegistration fOverviewRegistration = fOverviewRefreshes.AddObserver(fOverview);
    std::vector<Error> fErrors;
    // This counter only goes up, while the next one follows the windows open right now. A test can
    // therefore tell "one was opened and closed" (1 and 0) from "none was opened" (0 and 0).
    int fWaitWindowsMade = 0;
    int fWaitWindowsOpen = 0;
    // Made in SetUp, because its kit needs the session, the shell and callbacks that capture this.
    // It stands below those members and below the window counters, so it is destroyed first and
    // cannot reach them after their end.
    std::unique_ptr<TCleanupCommandRunner> fRunner;
    std::string fRoot = "/srv/data";

    // The window is nothing but its lifetime: the constructor counts it as open and the destructor
    // as closed. The runner receives it as a unique_ptr, so letting go of that pointer is what
    // closes the window.
    struct WaitWindow : ICleanupWaitWindow {
        // Refers to the fixture's counter, so a window must not outlive the fixture.
        int& Open;
        explicit WaitWindow(int& open) : Open(open) { ++Open; }
        ~WaitWindow() override { --Open; }
    };

    // Builds a scan of /srv/data in memory, holding a/b.txt, a/inner and c, and a runner whose
    // callbacks record what they are asked. None of these paths is created on disk; tests that
    // need real files make them below fTools.
    void SetUp() override {
        fShell.Owner = kWindow;
        auto root = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = fRoot, .SerialNumber = 1});
        // A borrowed pointer into the tree that root owns, used here just to add the children of
        // "a".
        TIndexedFolder* a = root->AddChild(Data("a", true), -1)->AsFolder();
        a->AddChild(Data("b.txt", false), -1);
        a->AddChild(Data("inner", true), -1);
        root->AddChild(Data("c", true), -1);
        // Comes after the last AddChild, because publishing hands the tree over and root is empty
        // from then on.
        fSession.GetState().PublishCurrentScan(std::move(root));
        fRunner = std::make_unique<TCleanupCommandRunner>(TCleanupKit(
            fSession, fShell, fOverviewRefreshes,
            {.OpenWaitWindow =
                 [this](const TCleanupWaitWindowRequest& request) {
                     // These two checks run for each wait window in any test of this fixture: a
                     // cleanup command offers no way to cancel it, whatever tool it runs.
                     EXPECT_EQ(request.Text, kCleanupCommandWaitText);
                     EXPECT_EQ(request.Cancel, TWaitCancel::wcNone);
                     ++fWaitWindowsMade;
                     return std::make_unique<WaitWindow>(fWaitWindowsOpen);
                 },
             .ReportError =
                 [this](const std::string& caption, const std::string& summary, const std::string& details) {
                     fErrors.push_back({caption, summary, details});
                 },
             .RefreshFolders =
                 [this](TFolderRefreshRequest request) {
                     // The request ends up in the fake shell's Refreshes list, which is where the
                     // tests look for it; no folder is read.
                     return fShell.RefreshScanFolders(std::move(request));
                 }}));
    }

    // Writes an executable bash script into the folder that is first on PATH and returns its full
    // path. The body decides the exit code, and without an explicit exit it is that of the last
    // command. Using a name again replaces the script, which ExitCodesOtherThanZero does for each
    // case.
    std::string AddTool(const std::string& name, const std::string& body) {
        std::string path = fTools.WriteFile(name, "#!/bin/bash\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The three paths are chosen to be reduced to two folders. The file b.txt stands for its
    // folder /srv/data/a, "inner/" lies inside that folder and is dropped, and /srv/data/c stays,
    // so a refresh should name a and c.
    TOverviewEntry Row() const {
        TOverviewEntry entry;
        entry.ActionData = StringArrayToText({fRoot + "/a/b.txt", fRoot + "/a/inner/", fRoot + "/c"});
        return entry;
    }
    // A command that differs between tests by its program alone; a test changes other fields
    // afterwards. The argument "two words" holds a space on purpose: if the arguments were joined
    // and split again, it would arrive as two.
    TCleanupCommand Command(const std::string& program) const {
        TCleanupCommand command;
        command.Prompt = "Clean the npm cache?";
        command.Caption = "npm cache cleanup";
        command.Program = program;
        command.Arguments = {"cache", "clean", "--force", "two words"};
        // A tool's row: its folders read again, nothing credited.
        command.Refresh = TCleanupRefresh::crFolders;
        return command;
    }
    // Runs until the wait window is gone and the window was enabled again.
    void RunToEnd(const TOverviewEntry& entry, TCleanupCommand command) {
        fRunner->Run(entry, std::move(command));
        ASSERT_TRUE(fLoop->RunUntil(
            [this] {
                // The calls pile up over all runs of a test, so in a loop the last one is still
                // "enable 7" from the run before. The wait holds all the same, because Run has
                // disabled the window and opened the wait window by the time it returns.
                const auto calls = fUser->WindowCalls();
                return fWaitWindowsOpen == 0 && !calls.empty() && calls.back() == "enable 7";
            },
            20000));
        // Runs what was queued by the time the window was enabled, so that callers can check
        // boxes, errors and refreshes straight away.
        fLoop->ProcessPendingWork();
    }
};

TEST_F(CleanupCommandTest, ACommandThatSucceedsIsLoggedAnnouncedAndItsFoldersReadAgain) {
    // printf repeats its format for each argument and adds no newline, so the log should show
    // cache|clean|--force|two words|cleaned in one piece. A bar in any other place would mean the
    // arguments were split or joined. The warning goes to stderr to show that this stream is
    // captured too.
    AddTool("npm", "printf '%s|' \"$@\"; echo cleaned; echo warning >&2; exit 0");
    fUser->Answer({idYes});
    RunToEnd(Row(), Command("npm"));

    const auto boxes = fUser->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Caption, "npm cache cleanup?");
    EXPECT_EQ(boxes[0].Text, "Clean the npm cache?");
    EXPECT_EQ(boxes[0].Buttons, mbbYesNo);
    // With No as the default button, pressing Enter without reading does not start a cleanup.
    EXPECT_EQ(boxes[0].DefaultButton, idNo);
    EXPECT_EQ(boxes[0].Icon, mbiQuestion);
    EXPECT_EQ(boxes[1].Caption, "npm cache cleanup");
    // No counts or sizes follow: the row's folders are not on disk, so there is nothing to
    // measure, and the text is the one line of an unmeasured tally.
    EXPECT_EQ(boxes[1].Text, "npm cache cleanup completed.");
    // Exactly one pair, in this order: input is blocked once and given back once.
    EXPECT_EQ(fUser->WindowCalls(), (std::vector<std::string>{"disable 7", "enable 7"}));
    EXPECT_EQ(fWaitWindowsMade, 1);
    EXPECT_TRUE(fErrors.empty());
    // The arguments arrive one by one, both output streams in the log.
    const std::string log = Log();
    EXPECT_NE(
        log.find("[npm cache cleanup] Command exited with code 0.\r\ncache|clean|--force|two words|cleaned"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("warning"), std::string::npos) << log;
    // The file's folder and the outermost folder; no credit to the savings.
    ASSERT_EQ(fShell.Refreshes.size(), 1u);
    const TFolderRefreshRequest& refresh = fShell.Refreshes[0];
    EXPECT_EQ(refresh.Paths, (std::vector<std::string>{fRoot + "/a", fRoot + "/c"}));
    EXPECT_EQ(refresh.ErrorTitle, "npm cache cleanup");
    EXPECT_EQ(refresh.ErrorLead, kCleanupCommandRefreshLead);
    // The folder refresh carries the overview with it, which is why no separate overview request
    // is expected below.
    EXPECT_TRUE(refresh.RefreshOverview);
    EXPECT_FALSE(refresh.TrackSavings);
    EXPECT_TRUE(fOverview.Heard.empty());
}

// A pip that purges what it manages. What it leaves is named where it is,
// with its own size: one folder that holds every file left and the most
// bytes, else the cache folder with all that is left in it.
TEST_F(CleanupCommandTest, AToolsSummaryTellsWhatItFreedAndWhatItLeftWhere) {
    using test::AllocatedOf;
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Files; // below the cache: path, content
        std::vector<std::string> Folders;                       // empty folders below the cache
        const char* Purged;                                     // what the stand-in pip removes
        // What stays, and where it is named: Where (relative; "" the cache
        // itself) when it is the largest entry, else the cache.
        std::vector<std::string> Left;
        std::string Where;
    } cases[] = {
        // A newer pip's http-v2, which the old one does not manage: named with its own size.
        {"http-v2 left",
         {{"wheels/ab/one.whl", std::string(100000, 'w')},
          {"http/1/2/entry", std::string(50000, 'h')},
          {"http-v2/3/body", std::string(30000, 'n')},
          {"http-v2/3/head", "n"}},
         {},
         "wheels/* http/*",
         {"", "wheels", "http", "http-v2", "http-v2/3", "http-v2/3/body", "http-v2/3/head"},
         "http-v2"},
        // A wheel left beside empty folders that take more (where folders take
        // blocks at all): the cache is named, with all of it.
        {"wheel beside empty folders",
         {{"wheels/ab/one.whl", std::string(100000, 'w')}, {"wheels/cd/two.whl", std::string(20000, 'v')}},
         {"http/0/0", "http/0/1", "http/0/2", "http/1/0", "http/1/1", "http/1/2", "http/2/0", "http/2/1"},
         "wheels/ab",
         {"", "wheels", "wheels/cd", "wheels/cd/two.whl", "http", "http/0", "http/0/0", "http/0/1",
          "http/0/2", "http/1", "http/1/0", "http/1/1", "http/1/2", "http/2", "http/2/0", "http/2/1"},
         "wheels"},
    };
    // Gives each case a cache folder of its own, since fTools lives for the whole test and files
    // left by the first case would be counted in the second.
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string relative = "pip-cache-" + std::to_string(run++);
        const std::string cache = fTools.MakeFolder(relative);
        for (const auto& [path, content] : c.Files)
            fTools.WriteFile(relative + "/" + path, content);
        for (const std::string& folder : c.Folders)
            fTools.MakeFolder(relative + "/" + folder);
        // The directory iterator does not return the folder it starts from, so the cache folder's
        // own blocks are added first. The runner's figure includes them, and without them the
        // freed size would not match.
        int64_t before = AllocatedOf(cache);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(cache))
            before += AllocatedOf(entry.path().string());
        // What is left, in all and by top-level entry.
        int64_t remains = 0;
        // Sums what stays by the first part of its path: "http-v2/3/body" counts for "http-v2",
        // and "wheels", having no slash, for itself. The cache folder, the empty name, goes into
        // remains but belongs to no entry.
        std::map<std::string, int64_t> byEntry;
        for (const std::string& left : c.Left) {
            // Measured before the tool runs. That works because Left lists just the entries that
            // the purge does not touch.
            const int64_t bytes = AllocatedOf(left.empty() ? cache : cache + "/" + left);
            remains += bytes;
            if (!left.empty())
                byEntry[left.substr(0, left.find('/'))] += bytes;
        }
        // Which place is named depends on the file system, so the test works it out. With 4 KB
        // blocks for each folder, the second case has 12 empty folders in http, 49152 bytes,
        // against 28672 for wheels (two folders and a file of 20480), so the whole cache is named.
        // Where folders take no blocks, wheels is the largest and is named itself.
        const bool whereIsLargest = std::all_of(byEntry.begin(), byEntry.end(), [&](const auto& entry) {
            return entry.second <= byEntry.at(c.Where);
        });
        const std::string pip =
            AddTool("pip", std::string("cd \"$1\" && rm -rf ") + c.Purged + "; echo 'Files removed: 2'");
        TCleanupCommand command = Command("pip");
        command.Caption = "pip cache cleanup";
        // The routine starts the script itself with the cache as $1, so the arguments set by
        // Command() do not reach it. Path and cache are captured by value because the routine is
        // moved into the runner.
        command.Routine = [pip, cache] {
            const TCapturedProcessResult result = RunCapturedProcess({pip, cache}, {});
            return TCleanupCommandResult{.ExitCode = static_cast<uint32_t>(result.ExitCode),
                                         .Output = result.Output};
        };
        TOverviewEntry row;
        row.ActionData = StringArrayToText({cache});
        fUser->Answer({idYes});
        // Boxes are kept across the cases, so each run is judged by what it adds: the question and
        // the summary.
        const size_t boxes = fUser->Boxes().size();
        RunToEnd(row, std::move(command));

        ASSERT_EQ(fUser->Boxes().size(), boxes + 2);
        const TMessageBoxRequest summary = fUser->Boxes().back();
        EXPECT_EQ(summary.Caption, "pip cache cleanup");
        // Place and size go together: either the largest entry with its own bytes, or the cache
        // with everything left in it, the blocks of the cache folder included.
        const std::string where = whereIsLargest ? cache + "/" + c.Where : cache;
        const int64_t named = whereIsLargest ? byEntry.at(c.Where) : remains;
        EXPECT_TRUE(summary.Text.ends_with("\r\n\r\n" + FormatByteSize(named) + " remains in " + where + "."))
            << summary.Text;
        // The freed size is the difference of two measurements, not a figure taken from the tool's
        // output. The script's "Files removed: 2" is not what is checked here.
        EXPECT_NE(summary.Text.find("(" + FormatByteSize(before - remains) + ")"), std::string::npos)
            << summary.Text;
        EXPECT_EQ(summary.Icon, mbiInformation);
    }
    EXPECT_TRUE(fErrors.empty());
}

// A tool that removes its cache folder whole (go clean -modcache): the
// folder counts among what went, and its parent is read again, not the
// folder that is gone.
TEST_F(CleanupCommandTest, AToolThatRemovesItsCacheFolderHasItsParentReadAgain) {
    const std::string root = fTools.MakeFolder("home");
    fTools.WriteFile("home/go/pkg/mod/cache/download/example.com/m/@v/list", "v1.0.0\n");
    fTools.WriteFile("home/go/pkg/mod/example.com/m@v1.0.0/go.mod", "module example.com/m\n");
    // Lies beside the cache and not in it, so it must not be counted, and it keeps pkg from being
    // empty after the run.
    fTools.WriteFile("home/go/pkg/other/keep.txt", "k");
    const std::string modules = root + "/go/pkg/mod";
    // Takes the place of the scan from SetUp, because this test needs the scanned tree and the
    // folders on disk to agree.
    auto scan = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = root, .SerialNumber = 1});
    TIndexedFolder* pkg =
        scan->AddChild(Data("go", true), -1)->AsFolder()->AddChild(Data("pkg", true), -1)->AsFolder();
    // The scan knows "mod" as a folder, so by the scan alone it would be the one to read again.
    // Only a look at the disk after the run shows that it is gone and that pkg has to take its
    // place.
    pkg->AddChild(Data("mod", true), -1);
    pkg->AddChild(Data("other", true), -1);
    fSession.GetState().PublishCurrentScan(std::move(scan));
    // Folders below the cache, the cache folder itself among them.
    int64_t folders = 1;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(modules))
        folders += entry.is_directory() ? 1 : 0;

    const std::string go = AddTool("go", "rm -rf \"$1\"");
    TCleanupCommand command = Command("go");
    command.Caption = "Go module cache cleanup";
    command.Routine = [go, modules] {
        const TCapturedProcessResult result = RunCapturedProcess({go, modules}, {});
        return TCleanupCommandResult{.ExitCode = static_cast<uint32_t>(result.ExitCode),
                                     .Output = result.Output};
    };
    TOverviewEntry row;
    row.ActionData = StringArrayToText({modules});
    fUser->Answer({idYes});
    RunToEnd(row, std::move(command));

    ASSERT_FALSE(DirectoryExists(modules));
    const auto boxes = fUser->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // rfind with position 0 tests whether the text starts with this. The check stops at the
    // bracket because the size behind it depends on the file system.
    EXPECT_EQ(boxes[1].Text.rfind("Go module cache cleanup completed.\r\n\r\nRemoved 2 files and " +
                                      std::to_string(folders) + " folders (",
                                  0),
              0u)
        << boxes[1].Text;
    EXPECT_EQ(boxes[1].Text.find("remains"), std::string::npos) << boxes[1].Text;
    ASSERT_EQ(fShell.Refreshes.size(), 1u);
    EXPECT_EQ(fShell.Refreshes[0].Paths, std::vector<std::string>{root + "/go/pkg"});
    EXPECT_TRUE(fErrors.empty());
}

// The refresh after a tool's run is the one the row was registered with:
// the dispatcher hands it to the kit, the kit to the command, the runner does it.
TEST_F(CleanupCommandTest, ARowsRegisteredRefreshIsWhatFollowsItsToolsRun) {
    using enum TCleanupRefresh;
    // One row for each kind of refresh, with the number of folder refreshes and overview requests
    // it should lead to. No row expects both, and savings are tracked for crFoldersWithSavings
    // alone.
    struct Case {
        TCleanupRefresh Refresh;
        size_t FolderRefreshes;
        bool TrackSavings;
        size_t OverviewRefreshes;
    } cases[] = {
        {crNone, 0, false, 0},
        {crOverview, 0, false, 1},
        {crFolders, 1, false, 0},
        {crFoldersWithSavings, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Refresh));
        // The fixture is shared by all four cases, so old records would spoil the counts.
        fShell.Refreshes.clear();
        fOverview.Heard.clear();
        // This second kit has no wait window or error callback of its own. It reaches the
        // fixture's runner through Commands, and the runner uses the kit it was made with in
        // SetUp.
        TOverviewActionDispatcher actions(
            TCleanupKit(fSession, fShell, fOverviewRefreshes,
                        {.Commands = fRunner.get(), .RefreshFolders = [this](TFolderRefreshRequest request) {
                             return fShell.RefreshScanFolders(std::move(request));
                         }}));
        // The refresh is given in the policy and not in the RunCommand request below, so a right
        // result shows that it travelled from the registration to the runner. The routine returns
        // a default result at once, so no process is needed.
        actions.Register({.Action = oaCleanNpmCache,
                          .Policy = {TCleanupQuestion::cqConfirm, TCleanupOutput::otSummary, c.Refresh},
                          .Run = [](const TCleanupKit& kit, const TOverviewEntry& entry) {
                              kit.RunCommand({.ActionData = entry.ActionData,
                                              .Prompt = "Clean?",
                                              .Caption = "npm cache cleanup",
                                              .CommandLine = {"npm"},
                                              .Routine = [] { return TCleanupCommandResult{}; },
                                              .UnsupportedExitCode = kNoUnsupportedExitCode,
                                              .OnUnsupported = {}});
                          }});
        TOverviewEntry row = Row();
        row.Action = oaCleanNpmCache;
        fUser->Answer({idYes});
        // One run adds two window calls, a disable and an enable. Waiting for the total tells this
        // run's end from the "enable 7" that the case before left as the last call.
        const size_t enables = fUser->WindowCalls().size() + 2;
        actions.Dispatch(row);
        ASSERT_TRUE(fLoop->RunUntil([&] { return fUser->WindowCalls().size() == enables; }, 20000));
        fLoop->ProcessPendingWork();
        ASSERT_EQ(fShell.Refreshes.size(), c.FolderRefreshes);
        if (c.FolderRefreshes > 0) {
            EXPECT_EQ(fShell.Refreshes[0].Paths, (std::vector<std::string>{fRoot + "/a", fRoot + "/c"}));
            EXPECT_EQ(fShell.Refreshes[0].TrackSavings, c.TrackSavings);
        }
        EXPECT_EQ(fOverview.Heard.size(), c.OverviewRefreshes);
    }
}

// A tool that removed part of its cache and then failed (go clean -cache
// with files it could not remove, npm with advice that does not apply):
// the report tells what went and what is left, measured as a success's
// summary is, and the tool's own words wait behind Details.
TEST_F(CleanupCommandTest, APartlyFailedToolsReportTalliesWhatWentAndWhatIsLeft) {
    using test::AllocatedOf;
    const std::string cache = fTools.MakeFolder("npm-cache");
    const std::string went = fTools.WriteFile("npm-cache/_cacache/content/one", std::string(40000, 'o'));
    const std::string stays = fTools.WriteFile("npm-cache/_logs/debug.log", std::string(9000, 'l'));
    // Taken now, because the file no longer exists once the tool has run.
    const int64_t wentBytes = AllocatedOf(went);
    // The text has double quotes around the path, so the script wraps it in single quotes, and
    // printf '%s' adds no newline. The Details can then be compared with it character by
    // character.
    const std::string advice = "npm ERR! please run: sudo chown -R 4321:4321 \"" + cache + "\"\n";
    const std::string npm =
        AddTool("npm", "rm -f \"$1/_cacache/content/one\"; printf '%s' '" + advice + "'; exit 243");
    TCleanupCommand command = Command("npm");
    command.Routine = [npm, cache] {
        const TCapturedProcessResult result = RunCapturedProcess({npm, cache}, {});
        return TCleanupCommandResult{.ExitCode = static_cast<uint32_t>(result.ExitCode),
                                     .Output = result.Output};
    };
    TOverviewEntry row;
    row.ActionData = StringArrayToText({cache});
    fUser->Answer({idYes});
    RunToEnd(row, std::move(command));

    ASSERT_EQ(fErrors.size(), 1u);
    // The remainder is placed in _logs and not in the whole cache, since _logs holds the one file
    // left and the most bytes. With 4 KB blocks that is 16384 bytes for folder and file, against
    // 8192 for the emptied _cacache and its subfolder.
    EXPECT_EQ(fErrors[0].Summary,
              "npm cache cleanup did not finish.\r\n\r\nRemoved 1 file (" + FormatByteSize(wentBytes) +
                  ").\r\n\r\n" + FormatByteSize(AllocatedOf(cache + "/_logs") + AllocatedOf(stays)) +
                  " remains in " + cache + "/_logs.\r\n\r\nWhat the tool reported is under Details.");
    EXPECT_EQ(fErrors[0].Details, advice);
    EXPECT_EQ(fUser->Boxes().size(), 1u) << "only the question";
    // Folders are read again after a failure as well, because the scan still shows the file that
    // went.
    EXPECT_EQ(fShell.Refreshes.size(), 1u);
}

TEST_F(CleanupCommandTest, ExitCodesOtherThanZero) {
    // Code 87 appears twice, with different outcomes. It reaches the caller's handler when the
    // command names 87 as its unsupported code, and is an ordinary failure when the command names
    // none.
    struct Case {
        const char* Body;
        uint32_t UnsupportedExitCode;
        bool UnsupportedHandled;
        const char* Details; // empty: no error report
    } cases[] = {
        // The tool no longer knows the scanned folder: only the caller's handler runs.
        {"echo gone; exit 87", 87, true, ""},
        {"echo 'npm ERR! EACCES'; exit 3", 87, false, "npm ERR! EACCES\n"},
        {"exit 87", kNoUnsupportedExitCode, false, "The command did not return any additional output."},
    };
    for (const Case& c : cases) {
        fErrors.clear();
        fShell.Refreshes.clear();
        AddTool("npm", c.Body);
        fUser->Answer({idYes});
        // The handler captures this counter by reference. RunToEnd waits for the run to finish, so
        // the counter is still alive when the handler is called.
        int unsupported = 0;
        TCleanupCommand command = Command("npm");
        command.UnsupportedExitCode = c.UnsupportedExitCode;
        command.OnUnsupported = [&unsupported] { ++unsupported; };
        RunToEnd(Row(), std::move(command));
        EXPECT_EQ(unsupported, c.UnsupportedHandled ? 1 : 0) << c.Body;
        if (c.UnsupportedHandled) {
            // The handler takes the place of the report and of the refresh: the tool did not do
            // its work, so there is nothing new to read.
            EXPECT_TRUE(fErrors.empty()) << c.Body;
            EXPECT_TRUE(fShell.Refreshes.empty()) << c.Body;
            continue;
        }
        ASSERT_EQ(fErrors.size(), 1u) << c.Body;
        EXPECT_EQ(fErrors[0].Caption, "npm cache cleanup");
        // The tool's own exit code and words are for the log and the details.
        EXPECT_EQ(fErrors[0].Summary,
                  "npm cache cleanup did not finish.\r\n\r\nWhat the tool reported is under Details.");
        // The tool's output is passed on unchanged, its final newline included. Only when there is
        // none does a fixed sentence take its place, so Details is not left empty.
        EXPECT_EQ(fErrors[0].Details, c.Details);
        EXPECT_EQ(fShell.Refreshes.size(), 1u) << "refreshed after a failure too";
    }
    // One question for each of the three cases; failures go through ReportError and bring no
    // summary box.
    EXPECT_EQ(fUser->Boxes().size(), 3u) << "only the questions";
}

TEST_F(CleanupCommandTest, StartFailuresAreReportedAndLeaveTheWindowUsable) {
    // Not on PATH, and a relative path: neither starts.
    for (const char* program : {"brenhavel-no-such-tool", "relative/bin/npm"}) {
        fErrors.clear();
        fUser->Answer({idYes});
        // Calls Run directly, because RunToEnd waits for an "enable 7" that does not come here.
        // The error is there as soon as Run returns, with no turn of the loop in between.
        fRunner->Run(Row(), Command(program));
        ASSERT_EQ(fErrors.size(), 1u) << program;
        EXPECT_EQ(fErrors[0].Summary, "Brenhavel could not start the requested cleanup.");
        EXPECT_EQ(fErrors[0].Details, "No such file or directory.");
    }
    // A failed start leaves no window calls at all: the window is not disabled first and enabled
    // again afterwards.
    EXPECT_TRUE(fUser->WindowCalls().empty());
    EXPECT_EQ(fWaitWindowsOpen, 0);
    EXPECT_TRUE(fShell.Refreshes.empty());
}

TEST_F(CleanupCommandTest, NothingRunsWhenTheUserSaysNoOrACleanupMayNotStart) {
    // The script would create this file, so its absence at the end proves that the tool did not
    // run in any of the three attempts.
    const std::string marker = fTools / "ran";
    AddTool("npm", "touch '" + marker + "'");
    fUser->Answer({idNo});
    fRunner->Run(Row(), Command("npm"));
    EXPECT_EQ(fUser->Boxes().size(), 1u);

    // A scan task runs: no question at all.
    {
        // The block ends the scan task before the next check, so the refusal after it can come
        // from the close wait alone.
        test::RunningScanTask scanTask(fSession);
        EXPECT_FALSE(CanStartCleanup(fSession));
        fRunner->Run(Row(), Command("npm"));
    }
    fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, true);
    EXPECT_FALSE(CanStartCleanup(fSession));
    fRunner->Run(Row(), Command("npm"));
    // Still the one box from the first attempt, so the two later ones were refused before the
    // question.
    EXPECT_EQ(fUser->Boxes().size(), 1u);
    // Gives a tool that was started by mistake time to create the marker; without this wait the
    // next check could pass too early.
    fLoop->RunFor(200);
    EXPECT_FALSE(FileExists(marker));
    EXPECT_TRUE(fUser->WindowCalls().empty());
}

TEST_F(CleanupCommandTest, ARowWithoutPathsRefreshesTheOverview) {
    AddTool("npm", "exit 0");
    fUser->Answer({idYes});
    // The command asks for crFolders, but an empty entry gives no folder to read. The refresh then
    // falls back to the whole overview, so the change does not go unseen.
    RunToEnd(TOverviewEntry{}, Command("npm"));
    EXPECT_TRUE(fShell.Refreshes.empty());
    ASSERT_EQ(fOverview.Heard.size(), 1u);
    EXPECT_EQ(fOverview.Heard[0].Scope, TOverviewScope::osFull);
    EXPECT_EQ(fOverview.Heard[0].Presentation, TOverviewPresentation::opReplace);
}

TEST_F(CleanupCommandTest, AWindowThatClosesMeanwhileOnlyGetsItsInputBack) {
    // Exit code 3 would normally bring an error report and a refresh, so their absence below is
    // due to the closing window.
    AddTool("npm", "exit 3");
    fUser->Answer({idYes});
    fRunner->Run(Row(), Command("npm"));
    // Set after Run has returned and before the loop turns, so the runner meets the closing state
    // when it handles the tool's end, with the wait window still open.
    fSession.SetClosing();
    ASSERT_TRUE(fLoop->RunUntil([this] { return fWaitWindowsOpen == 0; }, 20000));
    // Input is given back even though the window is closing, and by the time the wait window is
    // gone.
    EXPECT_EQ(fUser->WindowCalls(), (std::vector<std::string>{"disable 7", "enable 7"}));
    EXPECT_TRUE(fErrors.empty());
    EXPECT_TRUE(fShell.Refreshes.empty());
}

// pkexec's answers: 126, the prompt dismissed, ends the run in silence; 127,
// not authorised, did not start it.
TEST_F(CleanupCommandTest, ElevatedCommandsReadPkexecsAnswers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "stand-ins for pkexec are taken only when root owns them";
    // Reads its exit code from a file beside itself, pkexec.code, so one script can give both
    // answers. It ignores its arguments, so docker is not really run.
    const std::string pkexec = AddTool("pkexec", "exit \"$(cat \"$0.code\")\"");
    SetElevationPrograms({.Pkexec = pkexec});
    // Puts the default programs back by its destructor, because an ASSERT can leave the test early
    // and the setting would otherwise carry over to later tests.
    struct TRestore {
        ~TRestore() { SetElevationPrograms({}); }
    } restore;
    AddTool("docker", "exit 0");
    for (const char* code : {"126", "127"}) {
        fErrors.clear();
        fTools.WriteFile("pkexec.code", code);
        fUser->Answer({idYes});
        TCleanupCommand command = Command("docker");
        command.Elevation = TCommandElevation::ceRunAs;
        RunToEnd(Row(), std::move(command));
        if (std::string(code) == "126") {
            EXPECT_TRUE(fErrors.empty());
        } else {
            ASSERT_EQ(fErrors.size(), 1u);
            EXPECT_EQ(fErrors[0].Summary, "Brenhavel could not start the requested cleanup.");
            EXPECT_EQ(fErrors[0].Details, "Permission denied.");
        }
        // Neither answer leads to a refresh: in both cases the cleanup itself did not take place.
        EXPECT_TRUE(fShell.Refreshes.empty()) << code;
    }
    EXPECT_EQ(fUser->Boxes().size(), 2u) << "only the questions";
}

// Calls the path rule directly, with no loop or runner. Results keep the order of the input:
// "/d/logs/" comes first and loses its slash, then x.bin gives /d/cache, and the third path, the
// same folder again, adds nothing.
TEST(CleanupRules, RefreshPathsAreFoldersOfTheScanOrParentsOutermostFirst) {
    TIndexedRootFolder root(TScanTarget{.RootPath = "/d", .SerialNumber = 1});
    TIndexedFolder* cache = root.AddChild(Data("cache", true), -1)->AsFolder();
    cache->AddChild(Data("x.bin", false), -1);
    root.AddChild(Data("logs", true), -1);
    struct Case {
        std::vector<std::string> Paths;
        std::vector<std::string> Expected;
    } cases[] = {
        {{"/d/cache/x.bin"}, {"/d/cache"}}, // a file: its folder
        {{"/d/logs/", "/d/cache/x.bin", "/d/cache"}, {"/d/logs", "/d/cache"}},
        {{"/d/cache/gone/deeper", "/d/cache"}, {"/d/cache"}}, // inside another: dropped
        {{"/elsewhere/tool-cache"}, {"/elsewhere"}},          // outside the scan: its parent
        {{"/d"}, {"/d"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildCleanupRefreshPaths(&root, c.Paths), c.Expected) << c.Paths.size();
    // Without a scan no path can be known as a folder of it, so /d/cache is treated like one
    // outside the scan and its parent /d is returned.
    EXPECT_EQ(BuildCleanupRefreshPaths(nullptr, {"/d/cache"}), std::vector<std::string>{"/d"});
}

// Pins the exact wording for each kind of tally. With nothing in Left the text is one sentence,
// "Removed 4 items."; with something in Left it becomes two lines, "Removed:" and "Left in place:"
// or "Could not remove:". Fields not named in a case keep their defaults, which these cases
// therefore test too.
TEST(CleanupRules, SummaryOfACleanup) {
    constexpr int64_t kKb = 1024;
    constexpr int64_t kMb = 1024 * 1024;
    // This choice changes three things at once. Expected leftovers keep the plain "completed"
    // title and the information icon; unexpected ones add "with some items left in place", the
    // advice on open files and the warning icon.
    const TLeftInPlace expected = TLeftInPlace::lipExpected;
    const TLeftInPlace unexpected = TLeftInPlace::lipUnexpected;
    const std::string inUse = "\r\n\r\nFiles that are in use or protected are expected to remain.";
    const std::string couldNot =
        "\r\n\r\nSome items may still be open in another application, or your account "
        "may not have permission to delete them.";
    struct Case {
        TCleanupTally Tally;
        std::string Text;
        TMessageBoxIcon Icon;
    } cases[] = {
        // Everything went: one line, and no applications even when some were named.
        {{.Title = "Chrome cache",
          .Removed = {.Files = 1234, .Bytes = 33 * kMb},
          .FileInUseApplications = {"Firefox"}},
         "Chrome cache completed.\r\n\r\nRemoved 1,234 files (33.0 MB).",
         mbiInformation},
        {{.Title = "Chrome cache", .Removed = {.Files = 1, .Bytes = 4 * kKb}},
         "Chrome cache completed.\r\n\r\nRemoved 1 file (4.0 KB).",
         mbiInformation},
        {{.Title = "Chrome cache", .Removed = {.Folders = 1, .Bytes = 0}},
         "Chrome cache completed.\r\n\r\nRemoved 1 folder (0 bytes).",
         mbiInformation},
        {{.Title = "Chrome cache", .Removed = {.Folders = 2}},
         "Chrome cache completed.\r\n\r\nRemoved 2 folders.",
         mbiInformation},
        {{.Title = "Chrome cache", .Removed = {.Files = 1, .Folders = 2, .Bytes = 12 * kKb}},
         "Chrome cache completed.\r\n\r\nRemoved 1 file and 2 folders (12.0 KB).",
         mbiInformation},
        {{.Title = "Trash cleanup", .Removed = {.Items = 3}},
         "Trash cleanup completed.\r\n\r\nRemoved 3 items.",
         mbiInformation},
        // Beside an entry of an untold kind, files and folders are items too.
        {{.Title = "Temporary files cleanup",
          .Removed = {.Files = 4},
          .Left = {.Files = 2, .Items = 1},
          .LeftInPlace = expected},
         "Temporary files cleanup completed.\r\n\r\nRemoved: 4 files\r\nLeft in place: 3 items" + inUse,
         mbiInformation},
        {{.Title = "Trash cleanup", .Removed = {.Files = 2, .Folders = 1, .Items = 1}},
         "Trash cleanup completed.\r\n\r\nRemoved 4 items.",
         mbiInformation},
        {{.Title = "npm cache cleanup", .Removed = {.Bytes = 0}},
         "npm cache cleanup completed.\r\n\r\nRemoved nothing.",
         mbiInformation},
        // Bytes are told beside a count only, never for none.
        {{.Title = "npm cache cleanup", .Removed = {.Bytes = 8 * kKb}},
         "npm cache cleanup completed.\r\n\r\nRemoved nothing.",
         mbiInformation},
        // A tool's folders that could not be read: only that it completed.
        {{.Title = "Docker storage cleanup", .Measure = TCleanupMeasure::cmNotMeasured},
         "Docker storage cleanup completed.",
         mbiInformation},
        // What a tool left on purpose, with its place.
        {{.Title = "pip cache cleanup",
          .Removed = {.Files = 540, .Folders = 12, .Bytes = 61 * kMb},
          .Remainders = {{.Bytes = 13 * kMb, .Where = "/home/me/.cache/pip/http-v2"}}},
         "pip cache cleanup completed.\r\n\r\nRemoved 540 files and 12 folders (61.0 MB).\r\n\r\n13.0 MB "
         "remains in /home/me/.cache/pip/http-v2.",
         mbiInformation},
        {{.Title = "NuGet cache cleanup",
          .Removed = {.Files = 2, .Bytes = 8 * kKb},
          .Remainders = {{.Bytes = 4 * kKb, .Where = "/a"}, {.Bytes = kMb, .Where = "/b/c"}}},
         "NuGet cache cleanup completed.\r\n\r\nRemoved 2 files (8.0 KB).\r\n\r\n4.0 KB remains in "
         "/a.\r\n1.0 "
         "MB remains in /b/c.",
         mbiInformation},
        // Moved to the Trash, not removed.
        {{.Title = "Move repository to Trash",
          .Removed = {.Folders = 1, .Bytes = 71 * kMb},
          .Disposal = TCleanupDisposal::cdMovedToTrash},
         "Move repository to Trash completed.\r\n\r\nMoved 1 folder (71.0 MB) to the Trash.",
         mbiInformation},
        // Left in place where that is expected, and where it is not.
        {{.Title = "Temporary files cleanup",
          .Removed = {.Items = 5},
          .Left = {.Items = 2},
          .LeftInPlace = expected},
         "Temporary files cleanup completed.\r\n\r\nRemoved: 5 items\r\nLeft in place: 2 items" + inUse,
         mbiInformation},
        {{.Title = "Temporary files cleanup",
          .Removed = {.Files = 97, .Bytes = 33 * kMb},
          .Left = {.Files = 1, .Bytes = 4 * kKb},
          .LeftInPlace = expected},
         "Temporary files cleanup completed.\r\n\r\nRemoved: 97 files (33.0 MB)\r\nLeft in place: 1 file "
         "(4.0 "
         "KB)" +
             inUse,
         mbiInformation},
        {{.Title = "Chrome cache",
          .Removed = {.Files = 5, .Folders = 1, .Bytes = 20 * kKb},
          .Left = {.Files = 2, .Bytes = 8 * kKb},
          .LeftInPlace = unexpected,
          .FileInUseApplications = {"Firefox", "Code"}},
         "Chrome cache completed with some items left in place.\r\n\r\nRemoved: 5 files and 1 folder (20.0 "
         "KB)\r\nCould not remove: 2 files (8.0 KB)" +
             couldNot +
             "\r\n\r\nBrenhavel identified these applications as using some of the remaining files:\r\n"
             "  Firefox\r\n  Code",
         mbiWarning},
        {{.Title = "Chrome cache", .Removed = {.Bytes = 0}, .Left = {.Folders = 1, .Bytes = 4 * kKb}},
         "Chrome cache completed with some items left in place.\r\n\r\nRemoved: nothing\r\nCould not remove: "
         "1 "
         "folder (4.0 KB)" +
             couldNot,
         mbiWarning},
        {{.Title = "pip cache cleanup",
          .Removed = {.Files = 3, .Bytes = 12 * kKb},
          .Left = {.Files = 1, .Bytes = 4 * kKb},
          .Remainders = {{.Bytes = 4 * kKb, .Where = "/p/http-v2"}}},
         "pip cache cleanup completed with some items left in place.\r\n\r\nRemoved: 3 files (12.0 "
         "KB)\r\nCould "
         "not remove: 1 file (4.0 KB)\r\n\r\n4.0 KB remains in /p/http-v2." +
             couldNot,
         mbiWarning},
    };
    // The table has no names for its cases, so the icon check prints the expected text to show
    // which one failed.
    for (const Case& c : cases) {
        const TCleanupSummary summary = FormatCleanupSummary(c.Tally);
        EXPECT_EQ(summary.Text, c.Text);
        EXPECT_EQ(summary.Icon, c.Icon) << c.Text;
    }
}

// Feeds made-up measurements to the tally, so the arithmetic is tested without files or block
// sizes. The two lists belong together by position: entry 0 before the run is compared with entry
// 0 after it.
TEST(CleanupRules, AToolsRunIsTalliedFromItsFoldersBeforeAndAfter) {
    // Each usage gets the same folder "/c", so entries differ by their numbers and holder alone.
    // HolderBytes equals Bytes, as if the holder held everything that was left.
    const auto usage = [](int64_t files, int64_t folders, int64_t bytes, bool readable = true,
                          std::string holder = "/c") {
        return TCleanupFolderUsage{.Folder = "/c",
                                   .Files = files,
                                   .Folders = folders,
                                   .Bytes = bytes,
                                   .Present = true,
                                   .Readable = readable,
                                   .Holder = std::move(holder),
                                   .HolderBytes = bytes};
    };
    // Emptied: no remainder, however many empty folders stay.
    TCleanupTally tally = TallyToolCleanup("T", {usage(10, 3, 9000)}, {usage(0, 2, 100)});
    EXPECT_EQ(tally.Measure, TCleanupMeasure::cmMeasured);
    EXPECT_EQ(tally.Removed.Files, 10);
    EXPECT_EQ(tally.Removed.Folders, 1);
    EXPECT_EQ(tally.Removed.Bytes, 8900);
    EXPECT_TRUE(tally.Remainders.empty());
    EXPECT_TRUE(tally.Left.IsEmpty());

    // What grew while the tool ran freed nothing; files still there are a remainder.
    tally = TallyToolCleanup("T", {usage(2, 1, 100), usage(5, 0, 500)},
                             {usage(4, 1, 300, true, "/c/http-v2"), usage(1, 0, 200)});
    EXPECT_EQ(tally.Removed.Files, 4);
    EXPECT_EQ(tally.Removed.Bytes, 300);
    ASSERT_EQ(tally.Remainders.size(), 2u);
    // Remainders are taken from the state after the run, one for each folder that still has files,
    // in the order of the input. The folder that grew is listed as well, under its holder
    // /c/http-v2.
    EXPECT_EQ(tally.Remainders[0].Bytes, 300);
    EXPECT_EQ(tally.Remainders[0].Where, "/c/http-v2");
    EXPECT_EQ(tally.Remainders[1].Where, "/c");

    // A folder not readable before or after counts for nothing; none readable: not measured.
    tally = TallyToolCleanup("T", {usage(5, 0, 500, false), usage(5, 0, 500)},
                             {usage(0, 0, 0), usage(5, 0, 500, false)});
    EXPECT_EQ(tally.Measure, TCleanupMeasure::cmNotMeasured);
    EXPECT_EQ(FormatCleanupSummary(tally).Text, "T completed.");
}

} // namespace
} // namespace bh
