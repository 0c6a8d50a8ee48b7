// The Disk Clean-up handlers on the emulated Windows installation: the
// discovery's order, checkpoint, skip list, texts and errors; the drive test
// without an installation; the preflight; the purge's limit, settings,
// cancellation and completion command, which is recorded and never run.

#include "cleanup/windows_cleanup.h"
#include "cleanup/windows_cleanup_completion.h"
#include "cleanup/windows_error_text.h"
#include "platform/file_system.h"
#include "support/emulated_windows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace bh {
namespace {

// Checks the functions beneath the clean-up operation by calling them directly: discovery,
// preflight, purge, completion command and error texts. Each test describes handlers in an
// emulated installation, saves it, makes the call and compares the results with the journal of
// calls the handlers received. The journal and the handlers' remaining amounts carry over from
// call to call, so a test resets the emulation where it needs a fresh count. Handlers that the
// discovery would leave out are addressed by an item built by hand from key and drive root, which
// is enough for preflight and purge.
std::vector<std::string> Keys(const std::vector<TWindowsCleanupInfo>& items) {
    std::vector<std::string> keys;
    for (const TWindowsCleanupInfo& item : items)
        keys.push_back(item.RegistryKeyName);
    return keys;
}

// The classes initialised, in order (each handler is initialised once per call).
std::vector<std::string> InitializedClasses() {
    // Counts both ways of initialising a handler, so the result does not depend on which of the
    // two interfaces a class offers.
    std::vector<std::string> classes;
    for (const TVolumeCacheCall& call : GetVolumeCacheCalls())
        if (call.Call == "Initialize" || call.Call == "InitializeEx")
            classes.push_back(call.ClassId);
    return classes;
}

std::vector<uint64_t> PurgeRequests() {
    std::vector<uint64_t> amounts;
    for (const TVolumeCacheCall& call : GetVolumeCacheCalls())
        if (call.Call == "Purge")
            amounts.push_back(call.Value);
    return amounts;
}

struct WindowsCleanupTest : testing::Test {
    test::EmulatedWindows windows;

    // Runs a whole discovery on each call and returns a copy, which stays valid when the setup
    // changes later. A missing key is recorded as a failure and gives an empty item; ADD_FAILURE
    // is used because an ASSERT cannot leave a function that returns a value.
    TWindowsCleanupInfo Discovered(const std::string& key) {
        std::vector<TWindowsCleanupInfo> items;
        std::string error;
        DiscoverWindowsCleanupHandlers(items, windows.Drive(), nullptr, nullptr, error);
        for (const TWindowsCleanupInfo& item : items)
            if (item.RegistryKeyName == key)
                return item;
        ADD_FAILURE() << key << " not discovered: " << error;
        return {};
    }
};

// Eleven registrations go in: four become rows, four become error lines, and three (the recycle
// bin, the empty handler and the retiring one) vanish without a word.
TEST_F(WindowsCleanupTest, DiscoveryAsksTheKnownHandlersFirstAndReportsThemBeforeAnyOther) {
    // Registry order is by name: Example Cache, Recycle Bin, Thumbnail Cache, Update Cleanup, ...
    windows.Register("Update Cleanup", 3'000'000'000);
    windows.Register("Thumbnail Cache", 40'000'000);
    windows.Register("Recycle Bin", 1'000'000);
    // The name is an indirect string, a reference to a text resource, and has to come out as
    // "Example data" through the table filled below.
    windows.Register("Example Cache", 500'000, {.Display = "@example.dll,-12"});
    const std::string exampleClass = windows.ClassOf("Example Cache").ClassId;
    TVolumeCacheClass& settings = windows.Register("Settings Cache", 900);
    settings.Flags = EVCF_HASSETTINGS;
    // Nothing to gain is not an error: a handler with 0 bytes gets neither a row nor a line in the
    // error text.
    windows.Register("Zero Cache", 0);
    windows.Register("Retiring Cache", 800).DeactivateFlags = EVCF_REMOVEFROMLIST;
    windows.Register("Unknown Amount", kVolumeCacheUnknownAmount);
    windows.Register("Failing Cache", 5).SpaceUsedResult = HResultFromWin32(ERROR_ACCESS_DENIED);
    // A well-formed class identifier without a class behind it; the next key holds something that
    // is no identifier at all. The two fail at different steps and get different texts.
    windows.RegisterKey("Unregistered Class", "{00000000-0000-0000-0000-0000000000FF}");
    windows.RegisterKey("Invalid Class", "not a class");
    windows.Setup().IndirectStrings = {{"@example.dll,-12", "Example data"}};
    windows.Save();

    std::vector<std::vector<std::string>> partials;
    std::vector<size_t> callsAtPartial;
    std::vector<TWindowsCleanupInfo> items;
    std::string error;
    // The drive is passed with a trailing slash, yet the items must carry the plain drive root.
    DiscoverWindowsCleanupHandlers(
        items, windows.Drive() + "/", nullptr,
        [&](const std::vector<TWindowsCleanupInfo>& rows) {
            partials.push_back(Keys(rows));
            // Notes how many handlers exist at the moment of the checkpoint. Two means that the
            // first rows can be shown without waiting for the slower or unknown handlers.
            callsAtPartial.push_back(InitializedClasses().size());
        },
        error);

    ASSERT_EQ(partials.size(), 1u);
    // Ordered by name and not by amount: 40 MB come before 3 GB.
    EXPECT_EQ(partials[0], (std::vector<std::string>{"Thumbnail Cache", "Update Cleanup"}));
    EXPECT_EQ(callsAtPartial[0], 2u) << "no other handler was created before the checkpoint";
    const std::vector<std::string> initialized = InitializedClasses();
    // The checks below read three entries; stopping here avoids reading past the end when fewer
    // were created.
    ASSERT_GE(initialized.size(), 3u);
    EXPECT_EQ(initialized[0], windows.ClassOf("Thumbnail Cache").ClassId);
    EXPECT_EQ(initialized[1], windows.ClassOf("Update Cleanup").ClassId);
    EXPECT_EQ(initialized[2], exampleClass);
    for (const std::string& classId : initialized)
        EXPECT_NE(classId, windows.ClassOf("Recycle Bin").ClassId)
            << "skipped registrations are never created";

    EXPECT_EQ(Keys(items), (std::vector<std::string>{"Thumbnail Cache", "Update Cleanup", "Example Cache",
                                                     "Settings Cache"}));
    const TWindowsCleanupInfo& thumbnails = items[0];
    EXPECT_EQ(thumbnails.Kind, wckThumbnailCache);
    EXPECT_EQ(thumbnails.Caption, "Thumbnail cache");
    EXPECT_EQ(thumbnails.HelpTitle, "Thumbnail cache");
    EXPECT_TRUE(thumbnails.Recognized);
    EXPECT_EQ(thumbnails.Amount, 40'000'000);
    EXPECT_EQ(thumbnails.DriveRoot, windows.DriveRoot());
    // Only recognised handlers have known folders to read again after a purge; the unknown one
    // further down has none.
    EXPECT_EQ(thumbnails.RefreshPaths,
              std::vector<std::string>{windows.LocalAppData() + "/Microsoft/Windows/Explorer"});
    EXPECT_EQ(items[1].RefreshPaths, std::vector<std::string>{windows.WindowsFolder() + "/WinSxS"});
    const TWindowsCleanupInfo& example = items[2];
    EXPECT_EQ(example.Kind, wckUnknown);
    EXPECT_FALSE(example.Recognized);
    EXPECT_EQ(example.Caption, "Example data");
    // The registration gives no description, so a general sentence takes its place, and the help
    // text is built on the same sentence.
    EXPECT_EQ(example.Detail, "Cleanup data selected by a handler registered with Windows");
    EXPECT_EQ(example.HelpText,
              "Cleanup data selected by a handler registered with Windows\r\n\r\nWindows or an "
              "installed application registered this cleanup handler. Brenhavel asks the handler "
              "to decide what can be removed and does not delete the files itself.");
    EXPECT_TRUE(example.RefreshPaths.empty());
    const TWindowsCleanupInfo& withSettings = items[3];
    EXPECT_EQ(withSettings.Caption, "Settings Cache") << "no display name: the key's name";
    EXPECT_TRUE(withSettings.HasSettings);
    // The caption for a handler that has settings but names no button text of its own.
    EXPECT_EQ(withSettings.SettingsCaption, "Options...");
    EXPECT_EQ(withSettings.HandlerFlags, EVCF_HASSETTINGS);

    // One line for each failing key, ordered by name and closed by a line break. One bad
    // registration does not stop the others from being listed.
    EXPECT_EQ(error, "Failing Cache: Permission denied.\r\n"
                     "Invalid Class: The registered Windows cleanup handler is invalid.\r\n"
                     "Unknown Amount: Windows could not determine the reclaimable amount.\r\n"
                     "Unregistered Class: Class not registered\r\n");
}

TEST_F(WindowsCleanupTest, OnlyTheInstallationsDriveIsTheWindowsDrive) {
    windows.Register("Thumbnail Cache", 10);
    windows.Save();
    // This folder lies beside the drive folder "C" and its path starts with the same letters. A
    // plain comparison of beginnings would take it for a folder on the drive.
    windows.Folder().MakeFolder("CData");
    struct Case {
        std::string Path;
        bool SystemDrive;
    } cases[] = {
        {windows.Drive(), true},
        {windows.DriveRoot(), true},
        {windows.Drive() + "/Data", true},
        {windows.Drive() + "Data", false},
        {windows.Folder() / "CData", false},
        {"/", false},
        {"", false},
        {"relative", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWindowsSystemDrive(c.Path), c.SystemDrive) << c.Path;
        std::vector<TWindowsCleanupInfo> items;
        // Filled beforehand, so the check also shows that the text is cleared when nothing is
        // discovered and nothing went wrong.
        std::string error = "stale";
        DiscoverWindowsCleanupHandlers(items, c.Path, nullptr, nullptr, error);
        EXPECT_EQ(items.size(), c.SystemDrive ? 1u : 0u) << c.Path;
        EXPECT_EQ(error, "") << c.Path;
    }
    EXPECT_EQ(GetPathDriveRoot(windows.Drive() + "/Data/x"), windows.DriveRoot());
    // A path without a drive part gives an empty root, not the current folder's.
    EXPECT_EQ(GetPathDriveRoot("relative"), "");
}

// Without an installation no path is on the Windows drive, also none without
// a drive part, which would otherwise match the installation's empty one.
TEST(WindowsCleanupWithoutInstallationTest, NothingIsDiscoveredAndNoErrorIsGiven) {
    test::EmulatedWindows windows(test::EmulatedWindows::Installation::No);
    windows.Register("Thumbnail Cache", 10);
    for (const std::string& path :
         {std::string(), std::string("relative"), std::string("/"), windows.Drive()}) {
        EXPECT_FALSE(IsWindowsSystemDrive(path)) << path;
        std::vector<TWindowsCleanupInfo> items;
        std::string error;
        DiscoverWindowsCleanupHandlers(items, path, nullptr, nullptr, error);
        EXPECT_TRUE(items.empty());
        EXPECT_EQ(error, "");
    }
    // An empty list alone could also come from handlers that were asked and had nothing; the empty
    // journal shows that none was created.
    EXPECT_TRUE(GetVolumeCacheCalls().empty());
}

// An installation without registrations is told to the user, a cancellation is not, since the user
// caused it. Both leave the list empty.
TEST_F(WindowsCleanupTest, WithoutRegistrationsTheDiscoveryTellsAndACancellationGivesNothing) {
    std::vector<TWindowsCleanupInfo> items;
    std::string error;
    bool partial = false;
    DiscoverWindowsCleanupHandlers(
        items, windows.Drive(), nullptr, [&](auto&) { partial = true; }, error);
    EXPECT_EQ(error, "Windows cleanup-handler registrations are unavailable.");
    EXPECT_FALSE(partial);

    windows.Register("Thumbnail Cache", 10);
    TVolumeCacheClass& slow = windows.Register("Slow Cache", 10);
    // A hundred steps give the cancellation check many chances to be asked while this handler
    // measures.
    slow.ScanSteps = 100;
    windows.Register("Failing Cache", 5).SpaceUsedResult = E_FAIL;
    windows.Save();
    // The check answers false four times and true from the fifth call on, which ends the listing
    // at a fixed point, whatever the speed of the machine.
    int checks = 0;
    partial = false;
    // A check that turns true midway ends the listing with nothing.
    DiscoverWindowsCleanupHandlers(
        items, windows.Drive(), [&] { return ++checks > 4; }, [&](auto&) { partial = true; }, error);
    // The thumbnail row had already gone out with the checkpoint, but the final list does not keep
    // it: a cut-off listing is not passed off as a complete one.
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(error, "");
    EXPECT_TRUE(partial);
    // Cancelled from the very first check, and with no receiver for the checkpoint.
    DiscoverWindowsCleanupHandlers(
        items, windows.Drive(), [] { return true; }, nullptr, error);
    EXPECT_TRUE(items.empty());
}

// The preflight repeats the measuring right before the question, so its amount may differ from the
// listed one. It also reports retirement, whether the handler asks for it at its initialisation or
// at its deactivation.
TEST_F(WindowsCleanupTest, PreflightMeasuresAgainAndTellsWhetherTheHandlerRetires) {
    windows.Register("Example Cache", 1'200'000'000);
    windows.Register("Empty Cache", 5);
    windows.Register("Leaving Cache", 5).Flags = EVCF_REMOVEFROMLIST;
    windows.Register("Leaving Later", 5).DeactivateFlags = EVCF_REMOVEFROMLIST;
    windows.Register("Broken Cache", 5).SpaceUsedResult = HResultFromWin32(ERROR_NOT_READY);
    windows.Register("Slow Cache", 5).ScanSteps = 10;
    windows.Save();
    // Taken while the handler still has 5 bytes, because at 0 it would not be discovered. The item
    // therefore says 5 where the preflight has to say 0.
    const TWindowsCleanupInfo empty = Discovered("Empty Cache");
    const TWindowsCleanupInfo slow = Discovered("Slow Cache");
    // Built by hand, since a handler that cannot tell its amount never becomes a row.
    const TWindowsCleanupInfo broken = {.RegistryKeyName = "Broken Cache", .DriveRoot = windows.DriveRoot()};
    windows.ClassOf("Empty Cache").SpaceUsed = 0;
    windows.Save();

    struct Case {
        TWindowsCleanupInfo Info;
        bool Succeeded;
        int64_t Amount;
        bool Retire;
        const char* Error;
    } cases[] = {
        {Discovered("Example Cache"), true, 1'200'000'000, false, ""},
        {empty, true, 0, false, ""},
        {{.RegistryKeyName = "Leaving Cache", .DriveRoot = windows.DriveRoot()}, true, 5, true, ""},
        {{.RegistryKeyName = "Leaving Later", .DriveRoot = windows.DriveRoot()}, true, 5, true, ""},
        {broken, false, 0, false, "No such device."},
        {{.RegistryKeyName = "Gone Cache", .DriveRoot = windows.DriveRoot()},
         false,
         0,
         false,
         "The registered Windows cleanup handler is unavailable."},
    };
    for (const Case& c : cases) {
        // Both outputs start with a value the case does not expect, -1 and the opposite flag, so a
        // preflight that left them unwritten would fail the test.
        int64_t amount = -1;
        bool retire = !c.Retire;
        std::string error;
        EXPECT_EQ(PreflightWindowsCleanupHandler(c.Info, nullptr, amount, retire, error), c.Succeeded)
            << c.Info.RegistryKeyName;
        EXPECT_EQ(amount, c.Amount) << c.Info.RegistryKeyName;
        EXPECT_EQ(retire, c.Retire) << c.Info.RegistryKeyName;
        EXPECT_EQ(error, c.Error) << c.Info.RegistryKeyName;
    }
    int64_t amount = 0;
    bool retire = false;
    std::string error;
    // The fourth check says stop, while the slow handler has ten steps to go through, so the
    // cancellation falls into the measuring.
    int checks = 0;
    EXPECT_FALSE(PreflightWindowsCleanupHandler(
        slow, [&] { return ++checks > 3; }, amount, retire, error));
    EXPECT_EQ(error, "The operation was cancelled.");
    // Stopping before the first step gives the same text as stopping midway, so a caller need not
    // tell the two apart.
    EXPECT_FALSE(PreflightWindowsCleanupHandler(
        slow, [] { return true; }, amount, retire, error));
    EXPECT_EQ(error, "The operation was cancelled.");
}

TEST_F(WindowsCleanupTest, PurgeAsksForNoMoreThanTheLimitWithConsentAndAfterTheSettings) {
    TVolumeCacheClass& cache = windows.Register("Example Cache", 500'000'000);
    cache.Flags = EVCF_HASSETTINGS;
    cache.PurgeSteps = 3;
    const std::string classId = cache.ClassId;
    windows.Save();
    // The item needs the discovery, the journal does not: it is reset afterwards so that its first
    // entry is the purge's own initialisation.
    const TWindowsCleanupInfo info = Discovered("Example Cache");
    ResetVolumeCacheEmulation();

    std::vector<std::tuple<int64_t, int64_t, std::string>> progress;
    auto onProgress = [&](int64_t done, int64_t total, const std::string& text) {
        progress.emplace_back(done, total, text);
    };
    TWindowsCleanupOperationResult result;
    // The limit of 300,000,000 lies below the 500,000,000 the handler has, so the two cannot be
    // mixed up in the checks that follow.
    PurgeWindowsCleanupHandler(result, info, 300'000'000, 0, TWindowsCleanupSettings::wcsShow, nullptr,
                               onProgress);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(result.Cancelled);
    EXPECT_TRUE(result.PurgeAttempted);
    // What the handler measured, not the limit. The amount after stays unknown, because a purge is
    // not followed by another measuring.
    EXPECT_EQ(result.AmountBefore, 500'000'000);
    EXPECT_FALSE(result.AmountAfterKnown);
    EXPECT_EQ(result.InitializationFlags, EVCF_HASSETTINGS);
    EXPECT_FALSE(result.CompletionCommandAttempted);
    EXPECT_EQ(PurgeRequests(), std::vector<uint64_t>{300'000'000});
    const std::vector<TVolumeCacheCall> calls = GetVolumeCacheCalls();
    ASSERT_GE(calls.size(), 2u);
    // The consent goes in with the initialisation, the first call, so the handler knows of it
    // before it does anything else.
    EXPECT_EQ(calls[0].Value, EVCF_USERCONSENTOBTAINED);
    // The settings come directly after the initialisation, since what the user selects there can
    // change what is measured and purged.
    EXPECT_EQ(calls[1].Call, "ShowProperties");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(),
              std::make_tuple(int64_t{0}, int64_t{0}, std::string("Waiting for Windows cleanup options...")));
    // The measuring reports without a total, then the purge with the limit as its total.
    ASSERT_GE(progress.size(), 3u);
    // A total of 0 marks a report from the measuring, when no share can be worked out yet. With
    // the purge the total becomes the limit, and the last report has both numbers equal.
    EXPECT_EQ(progress[1], std::make_tuple(int64_t{500'000'000}, int64_t{0}, std::string()));
    EXPECT_EQ(progress[2],
              std::make_tuple(int64_t{0}, int64_t{300'000'000}, std::string("Starting cleanup...")));
    EXPECT_EQ(progress.back(), std::make_tuple(int64_t{300'000'000}, int64_t{300'000'000}, std::string()));

    // Without a limit all it reports now (the 200,000,000 left); without settings no window.
    ResetVolumeCacheEmulation();
    // 500,000,000 less the 300,000,000 purged, written into the setup by hand after the reset.
    windows.ClassOf("Example Cache").SpaceUsed = 200'000'000;
    windows.Save();
    // A limit of 0 means no limit, not a purge of nothing.
    PurgeWindowsCleanupHandler(result, info, 0, 0, TWindowsCleanupSettings::wcsSkip, nullptr, nullptr);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_EQ(PurgeRequests(), std::vector<uint64_t>{200'000'000});
    for (const TVolumeCacheCall& call : GetVolumeCacheCalls())
        EXPECT_NE(call.Call, "ShowProperties");

    // Nothing left: nothing purged, the amount after is known.
    PurgeWindowsCleanupHandler(result, info, 0, 0, TWindowsCleanupSettings::wcsSkip, nullptr, nullptr);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(result.PurgeAttempted);
    EXPECT_TRUE(result.AmountAfterKnown);
    EXPECT_EQ(result.AmountAfter, 0);
    // The one request belongs to the run before. The emulation was not reset in between, so the
    // handler remembers that it was emptied and the journal still holds that purge.
    EXPECT_EQ(PurgeRequests().size(), 1u);
}

TEST_F(WindowsCleanupTest, PurgeEndsOnCancellationAndOnFailuresWithTheirTexts) {
    windows.Register("Example Cache", 1000).PurgeSteps = 10;
    windows.Register("Failing Purge", 1000).PurgeResult = HResultFromWin32(ERROR_SHARING_VIOLATION);
    windows.Register("Failing Settings", 1000);
    windows.ClassOf("Failing Settings").Flags = EVCF_HASSETTINGS;
    windows.ClassOf("Failing Settings").ShowPropertiesResult = E_NOTIMPL;
    windows.Register("Unknown Amount", kVolumeCacheUnknownAmount);
    windows.Register("Retiring Cache", 1000).DeactivateFlags = EVCF_REMOVEFROMLIST;
    windows.Save();
    // Several of these handlers could never be discovered, so all items are built by hand in the
    // same way.
    auto info = [&](const char* key) {
        return TWindowsCleanupInfo{.RegistryKeyName = key, .DriveRoot = windows.DriveRoot()};
    };

    TWindowsCleanupOperationResult result;
    // The progress reports drive the cancellation: after the third the check turns true. That
    // places it inside the purge of ten steps without relying on time.
    int reports = 0;
    PurgeWindowsCleanupHandler(
        result, info("Example Cache"), 0, 0, TWindowsCleanupSettings::wcsShow, [&] { return reports >= 3; },
        [&](int64_t, int64_t, const std::string&) { ++reports; });
    EXPECT_TRUE(result.Cancelled);
    // A cancellation has its own code and no message, so a caller cannot show it as an error by
    // mistake.
    EXPECT_EQ(result.HResult, E_ABORT);
    EXPECT_TRUE(result.PurgeAttempted);
    EXPECT_EQ(result.ErrorMessage, "");

    PurgeWindowsCleanupHandler(
        result, info("Example Cache"), 0, 0, TWindowsCleanupSettings::wcsShow, [] { return true; }, nullptr);
    // Cancelled before the purge began, so it does not count as attempted. That flag tells a
    // caller whether the listed amount can still be trusted to be current.
    EXPECT_TRUE(result.Cancelled);
    EXPECT_FALSE(result.PurgeAttempted);

    // The last field separates a failure in the purge from one before it. A handler whose settings
    // window fails must not be purged with options the user never saw.
    struct Case {
        const char* Key;
        HRESULT HResult;
        const char* Error;
        bool Attempted;
    } cases[] = {
        {"Failing Purge", HResultFromWin32(ERROR_SHARING_VIOLATION), "Device or resource busy.", true},
        {"Failing Settings", E_NOTIMPL, "Not implemented", false},
        {"Unknown Amount", E_FAIL, "Windows could not determine the reclaimable amount.", false},
        {"Gone Cache", E_FAIL, "The registered Windows cleanup handler is unavailable.", false},
    };
    // The same result object serves all cases and still holds the cancellation from above, so each
    // purge has to start by clearing it.
    for (const Case& c : cases) {
        PurgeWindowsCleanupHandler(result, info(c.Key), 0, 0, TWindowsCleanupSettings::wcsShow, nullptr,
                                   nullptr);
        EXPECT_EQ(result.HResult, c.HResult) << c.Key;
        EXPECT_EQ(result.ErrorMessage, c.Error) << c.Key;
        EXPECT_EQ(result.PurgeAttempted, c.Attempted) << c.Key;
        EXPECT_FALSE(result.Cancelled) << c.Key;
    }

    // The wish to retire arrives only with the deactivation, after a successful purge, and has to
    // reach the result even so.
    PurgeWindowsCleanupHandler(result, info("Retiring Cache"), 0, 0, TWindowsCleanupSettings::wcsShow,
                               nullptr, nullptr);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_TRUE(result.RetireHandler);
    EXPECT_EQ(result.DeactivationFlags, EVCF_REMOVEFROMLIST);
}

// A registration names a program that would write a marker file: the purge
// records its command and never starts it; programs outside the Windows
// folder are refused.
TEST_F(WindowsCleanupTest, TheCompletionCommandIsRecordedNeverRunAndOnlyFromTheWindowsFolder) {
    // The script's only effect is this file, so its absence at the end shows that the command was
    // not started.
    const std::string marker = windows.Folder() / "marker";
    const std::string program = "#!/bin/sh\necho ran > '" + marker + "'\n";
    const std::string inside = windows.Folder().WriteFile("C/Windows/System32/cleanup-done", program);
    // The same program as the one inside the Windows folder; only the place differs, so only the
    // place can cause the refusal.
    const std::string outside = windows.Folder().WriteFile("elsewhere/cleanup-done", program);
    // Both copies are made executable, so a missing permission cannot be the reason that neither
    // runs.
    for (const std::string& path : {inside, outside})
        ::chmod(path.c_str(), 0755);
    ::symlink(outside.c_str(), (windows.WindowsFolder() + "/linked-out").c_str());

    // A name without a folder, to be looked up in the Windows folders, and a variable that is
    // expanded because the registration says so.
    windows.Register("Bare Name", 10,
                     {.CleanupString = "cleanup-done /D %SystemDrive%", .ExpandCleanupString = true});
    windows.Register("Outside", 10, {.CleanupString = "\"" + outside + "\" /now"});
    windows.Save();
    auto purge = [&](const char* key) {
        TWindowsCleanupOperationResult result;
        PurgeWindowsCleanupHandler(result, {.RegistryKeyName = key, .DriveRoot = windows.DriveRoot()}, 0, 0,
                                   TWindowsCleanupSettings::wcsShow, nullptr, nullptr);
        return result;
    };

    TWindowsCleanupOperationResult result = purge("Bare Name");
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_TRUE(result.CompletionCommandAttempted);
    EXPECT_EQ(result.CompletionCommandHResult, S_OK);
    const auto recorded = GetRecordedCompletionCommands();
    ASSERT_EQ(recorded.size(), 1u);
    // The full path is resolved apart from the command line, which keeps its first word as
    // registered; only the variable has become the drive.
    EXPECT_EQ(recorded[0].Executable, inside);
    EXPECT_EQ(recorded[0].CommandLine, "cleanup-done /D " + windows.Drive());

    result = purge("Outside");
    // A refused command counts as attempted: the handler had one, and its failure has to be told.
    EXPECT_TRUE(result.CompletionCommandAttempted);
    EXPECT_EQ(result.CompletionCommandHResult, HResultFromWin32(ERROR_FILE_NOT_FOUND));
    // The purge itself went well, but the failed command decides the overall result. The message
    // therefore opens by saying that the data was removed.
    EXPECT_EQ(result.HResult, HResultFromWin32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(result.ErrorMessage, "The cleanup data was removed, but Windows could not start the registered "
                                   "completion command. The registered cleanup executable \"" +
                                       outside +
                                       "\" could not be resolved to a protected Windows location. No such "
                                       "file or directory.");
    EXPECT_FALSE(FileExists(marker)) << "a completion command never runs";
    EXPECT_EQ(GetRecordedCompletionCommands().size(), 1u);

    // An empty path marks a refusal. A relative name with a separator of either kind is refused,
    // even where the file exists. Links and ".." are followed before the place is judged: from
    // System32 three steps up lead through Windows and the drive to the folder above it, and so to
    // the outside copy. A folder is no program.
    struct Case {
        std::string Name;
        std::string Executable;
    } cases[] = {
        {"cleanup-done", inside},
        {inside, inside},
        {outside, ""},
        {"System32/cleanup-done", ""},
        {"System32\\cleanup-done", ""},
        {"linked-out", ""},
        {windows.WindowsFolder() + "/linked-out", ""},
        {windows.WindowsFolder() + "/System32/../../../elsewhere/cleanup-done", ""},
        {"missing", ""},
        {"System32", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand: a refusal has to clear the path, so that no earlier one is used in
        // its place.
        std::string executable = "stale";
        EXPECT_EQ(ResolveCompletionExecutable(c.Name, executable), !c.Executable.empty()) << c.Name;
        EXPECT_EQ(executable, c.Executable) << c.Name;
    }
    std::string text;
    // A command of blanks is the same as none and succeeds. A blank before the name, or empty
    // quotes, leaves an empty program name, which is an invalid argument.
    EXPECT_EQ(RunCompletionCommand("   ", text), S_OK);
    EXPECT_EQ(RunCompletionCommand(" cleanup-done", text), HResultFromWin32(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(text, "Invalid argument.");
    EXPECT_EQ(RunCompletionCommand("\"\" x", text), HResultFromWin32(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(FileExists(marker));
}

// A plain Win32 code and the same code wrapped as an HRESULT, 5 and 0x80070005, must read alike.
// The last case also ends in 5 but lacks the 0x8007 in front, so it must not borrow that text.
TEST(WindowsErrorTextTest, CodesWithAndWithoutText) {
    struct Case {
        uint32_t Code;
        const char* Text;
    } cases[] = {
        {5, "Permission denied."},
        {0x80070005u, "Permission denied."},
        {static_cast<uint32_t>(E_ABORT), "Operation aborted"},
        {static_cast<uint32_t>(REGDB_E_CLASSNOTREG), "Class not registered"},
        // Without a text, a sentence without the number (which goes to the log).
        {0x80041234u, "The operation failed for a reason the system did not describe."},
        {0x8007FFFEu, "The operation failed for a reason the system did not describe."},
        {0xC0000005u, "The operation failed for a reason the system did not describe."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatWindowsError(c.Code), c.Text) << std::hex << c.Code;
}

} // namespace
} // namespace bh
