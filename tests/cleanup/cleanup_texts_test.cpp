// The clean-ups' words on screen: Linux names, and every count with the noun
// that fits it at one and at two.

#include "apps/store_package_uninstall.h"
#include "cleanup/cache_cleanup_texts.h"
#include "cleanup/cleanup_command.h"
#include "cleanup/git_review_text.h"
#include "cleanup/recycle_bin_cleanup.h"
#include "cleanup/temp_folder_totals.h"
#include "cleanup/windows_error_text.h"
#include "fileops/file_compression.h"
#include "fileops/permanent_delete.h"
#include "platform/exceptions.h"
#include "platform/win32_error.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_read_failure.h"
#include "savedscans/sqlite_access.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/folder_refresh.h"
#include "session/scan_path_lookup.h"
#include "support/as_nobody.h"
#include "support/temp_folder.h"
#include "volume/bitlocker_status.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(CleanupTexts, CountsTakeTheirNounAndTheTrashIsTheUsers) {
    struct Case {
        std::string Actual;
        std::string Expected;
        // The long questions are checked up to their count's noun and what follows it.
        bool Whole = true;
    } cases[] = {
        {FormatEmptyTrashQuestion(1, 0, ""), "Permanently delete 1 item from your Trash?"},
        {FormatEmptyTrashQuestion(2, 0, ""), "Permanently delete 2 items from your Trash?"},
        {FormatEmptyTrashQuestion(1, 0, "/media/ann/Backup"),
         "Permanently delete 1 item from your Trash on /media/ann/Backup?"},
        // What a process holds is not offered, and said so, as the temporary folder's.
        {FormatEmptyTrashQuestion(3, 1, ""), "Permanently delete 3 items from your Trash (1 in use stays)?"},
        {FormatEmptyTrashQuestion(1, 2, "/mnt"),
         "Permanently delete 1 item from your Trash on /mnt (2 in use stay)?"},
        {FormatTrashHeader(1024, 1, 0), "Trash (1.0 KB, 1 item)"},
        {FormatTrashHeader(2048, 2, 0), "Trash (2.0 KB, 2 items)"},
        {FormatTrashHeader(2048, 3, 1), "Trash (2.0 KB, 3 items; 1 in use stays)"},
        {FormatTempFolderHeader(1024, 1, 0), "Temp folder (1.0 KB, 1 file)"},
        {FormatTempFolderHeader(2048, 2, 0), "Temp folder (2.0 KB, 2 files)"},
        // What a process holds is left out, and said so.
        {FormatTempFolderHeader(2048, 13, 1), "Temp folder (2.0 KB, 13 files; 1 in use stays)"},
        {FormatTempFolderHeader(2048, 1, 2), "Temp folder (2.0 KB, 1 file; 2 in use stay)"},
        {FormatTempCleanupQuestion(1, 0, "/tmp"),
         "Delete as many as possible of the 1 item inside:\r\n/tmp\r\n", false},
        {FormatTempCleanupQuestion(2, 0, "/tmp"),
         "Delete as many as possible of the 2 items inside:\r\n/tmp\r\n", false},
        {FormatTempCleanupQuestion(13, 1, "/tmp"),
         "Delete as many as possible of the 13 items inside (1 in use stays):\r\n/tmp\r\n", false},
        {BuildCacheCleanupPrompt(TCacheCleanupKind::ccCache, "npm", 1, 2048, ""),
         "Delete cached data from npm?\r\n\r\nThe scan found approximately 1 file using 2.0 KB.", false},
        {BuildCacheCleanupPrompt(TCacheCleanupKind::ccCache, "npm", 2, 2048, ""),
         "Delete cached data from npm?\r\n\r\nThe scan found approximately 2 files using 2.0 KB.", false},
        {BuildCacheCleanupPrompt(TCacheCleanupKind::ccCrashReports, "", 1, 2048, ""),
         "Permanently remove the crash reports and dumps?\r\n\r\nThe scan found approximately 1 diagnostic "
         "file using 2.0 KB.",
         false},
        {BuildCacheCleanupPrompt(TCacheCleanupKind::ccCrashReports, "", 2, 2048, ""),
         "Permanently remove the crash reports and dumps?\r\n\r\nThe scan found approximately 2 diagnostic "
         "files using 2.0 KB.",
         false},
    };
    for (const Case& c : cases) {
        if (c.Whole)
            EXPECT_EQ(c.Actual, c.Expected);
        else
            EXPECT_TRUE(c.Actual.starts_with(c.Expected)) << c.Actual;
    }
}

// Why items stayed, each reason once with the words that fit its count.
TEST(CleanupTexts, ItemsThatStaySayWhyInWords) {
    struct Case {
        TStayedItems Stayed;
        std::vector<std::string> Reasons;
    } cases[] = {
        {{.Held = 1, .Holders = {"tail"}}, {"1 item is in use by tail and stays."}},
        {{.Held = 3, .Holders = {"tail", "vim", "code"}},
         {"3 items are in use by tail, vim and code and stay."}},
        {{.Held = 2}, {"2 items are in use by a program and stay."}},
        {{.Changed = 1}, {"1 item changed after it was listed and stays."}},
        // Each kind of entry left out below an item with its own count.
        {{.Holding = {{2, 1, 1, 0, 1, 0}}},
         {"1 item holds entries of another user and stays.", "1 item holds a socket and stays.",
          "1 item holds a FIFO and stays.", "2 items hold entries that could not be read and stay."}},
        {{.TooLarge = 1}, {"1 item holds more entries than Brenhavel lists for one cleanup and stays."}},
        {{.BeyondListing = 18}, {"18 items are more than Brenhavel lists for one cleanup and stay."}},
        {{.Failed = {{ERROR_ACCESS_DENIED, 2}}}, {"2 items could not be removed: Permission denied."}},
        // EPERM shares EACCES's code; what was refused, and why, it says in words of its own.
        {{.Failed = {{ERROR_ACCESS_DENIED, 1, TFailureDetail::fdNotPermitted},
                     {ERROR_ACCESS_DENIED, 2, TFailureDetail::fdImmutable},
                     {ERROR_ACCESS_DENIED, 1, TFailureDetail::fdAppendOnly}}},
         {"1 item could not be removed: Operation not permitted.",
          "2 items could not be removed: Operation not permitted: a file or folder marked immutable cannot "
          "be removed or moved, nor can anything inside it.",
          "1 item could not be removed: Operation not permitted: a file or folder marked append-only cannot "
          "be removed or moved, nor can anything inside it."}},
        // Each cause for its own items.
        {{.Failed = {{ERROR_WRITE_PROTECT, 1}, {ERROR_ACCESS_DENIED, 1}}},
         {"1 item could not be removed: Read-only file system.",
          "1 item could not be removed: Permission denied."}},
        // A link where a folder was is no loop of links.
        {{.Failed = {{ERROR_CANT_RESOLVE_FILENAME, 1}}},
         {"1 item could not be removed: A folder on its path is a symbolic link, which Brenhavel does not "
          "follow."}},
        // A stale handle (NFS) and a failing disk: each cause the system named, with its own count.
        {{.Failed = {{Win32ErrorFromErrno(EIO), 1}, {Win32ErrorFromErrno(ESTALE), 2}}},
         {"1 item could not be removed: Input/output error.",
          "2 items could not be removed: Stale file handle."}},
        {{.Held = 1, .Holders = {"tail"}, .Changed = 2},
         {"1 item is in use by tail and stays.", "2 items changed after they were listed and stay."}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatStayReasons(c.Stayed), c.Reasons);
    // What a folder holds that was never offered, each kind with its own count.
    TUntakenEntries notOffered;
    notOffered.Add(TUntaken::utFifo, 2);
    notOffered.Add(TUntaken::utSocket);
    EXPECT_EQ(FormatNotOfferedReasons(notOffered),
              (std::vector<std::string>{"1 socket stays: Brenhavel does not remove sockets.",
                                        "2 FIFOs stay: Brenhavel does not remove FIFOs."}));
}

// A failure shown to the user names its cause in words; its number goes to the log only.
TEST(CleanupTexts, FailuresNameTheirCauseWithoutTheirNumber) {
    const auto deletion = [](HRESULT result, TFailureDetail detail = TFailureDetail::fdNone) {
        TFileOperationResult failed;
        failed.HResult = result;
        failed.FailureDetail = detail;
        return FormatDeleteFailureMessage(failed);
    };
    // A permanent deletion that kept requested items, each by its first cause.
    const auto kept = [](std::vector<TRequestedPathOutcome> outcomes, std::vector<std::string> holders) {
        TFileOperationResult failed;
        failed.HResult = HResultFromWin32(outcomes.front().FirstError);
        failed.FailureDetail = outcomes.front().FirstErrorDetail;
        failed.RequestedPaths = std::move(outcomes);
        failed.FileInUseApplications = std::move(holders);
        return FormatDeleteFailureMessage(failed);
    };
    const TRequestedPathOutcome heldFile{.FirstError = ERROR_SHARING_VIOLATION,
                                         .FirstErrorDetail = TFailureDetail::fdHeld};
    const TRequestedPathOutcome immutableFile{.FirstError = ERROR_ACCESS_DENIED,
                                              .FirstErrorDetail = TFailureDetail::fdImmutable};
    const std::string heldReason = "1 item is in use by tail and stays.";
    const std::string immutableReason =
        "1 item could not be removed: Operation not permitted: a file or folder "
        "marked immutable cannot be removed or moved, nor can anything inside it.";
    // A file that is no saved scan, as opening it tells it.
    const test::TempFolder scans;
    const std::string junk = scans.WriteFile("junk.scan", std::string("BHKN\x0B\x00", 6));
    const auto opened = [](const std::string& fileName) {
        try {
            TSavedScan::GetHeader(fileName);
        } catch (...) {
            return DescribeSavedScanReadFailure(fileName, std::current_exception());
        }
        return std::string();
    };
    // What a command says as a user who may look into a folder but not list it.
    const auto asNobody = [](const std::function<void()>& command) {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return std::string();
        test::RunAsNobody([&] {
            try {
                command();
            } catch (const std::exception& e) {
                (void)!::write(pipe[1], e.what(), std::strlen(e.what()));
            }
            return 0;
        });
        ::close(pipe[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        ::close(pipe[0]);
        return text;
    };
    const test::TempFolder shut;
    const std::string compressed = shut.WriteFile("closed/c.txt", "c");
    ::chmod(shut.Path().c_str(), 0755);
    ::chmod((shut / "closed").c_str(), 0311);
    const HRESULT denied = HResultFromWin32(ERROR_ACCESS_DENIED);
    const HRESULT busy = HResultFromWin32(Win32ErrorFromErrno(EBUSY));
    const HRESULT unknown = static_cast<HRESULT>(0x80041234u);
    const auto raised = [](DWORD code) -> std::string {
        try {
            RaiseOSError(code);
        } catch (const EOSError& e) {
            return e.what();
        }
        return {};
    };
    // A folder of a scan that is gone when it is refreshed.
    const test::TempFolder disk;
    const auto refreshed = [&disk] {
        disk.MakeFolder("gone");
        TIndexedRootFolder root(MakeScanTarget(disk.Path()));
        root.CheckInitialize();
        TFolderRefreshTarget target{.Folder = FindScanFolderByPath(&root, disk / "gone"),
                                    .Path = disk / "gone"};
        std::filesystem::remove(disk / "gone");
        return RefreshFolderTargets({target}, {}).ErrorMessage;
    };
    const struct {
        std::string Text;
        std::string Cause;
    } cases[] = {
        {DescribeTrashFailure("The Trash could not be emptied.", denied),
         "The Trash could not be emptied.\r\n\r\nPermission denied."},
        {DescribeTrashFailure("Brenhavel could not read the Trash.", kVolumeChangedHResult),
         std::string("Brenhavel could not read the Trash.\r\n\r\n") + kVolumeTestFailedText},
        {DescribeCacheCleanupStartFailure(E_UNEXPECTED), "Brenhavel could not start the cache cleanup."},
        {FormatToolFailureSummary({.Title = "npm cache cleanup", .Measure = TCleanupMeasure::cmNotMeasured}),
         "npm cache cleanup did not finish."},
        // A failed permanent deletion, in its box and in a schedule's change.
        {deletion(denied), "The deletion could not be completed.\r\n\r\nPermission denied."},
        {deletion(busy), "The deletion could not be completed.\r\n\r\nDevice or resource busy."},
        {deletion(denied, TFailureDetail::fdNotPermitted),
         "The deletion could not be completed.\r\n\r\nOperation not permitted."},
        {deletion(denied, TFailureDetail::fdImmutable),
         "The deletion could not be completed.\r\n\r\nOperation not permitted: a file or folder marked "
         "immutable cannot be removed or moved, nor can anything inside it."},
        // A detail tells apart only what ERROR_ACCESS_DENIED joins.
        {deletion(busy, TFailureDetail::fdImmutable),
         "The deletion could not be completed.\r\n\r\nDevice or resource busy."},
        {deletion(unknown),
         "The deletion could not be completed.\r\n\r\nIt stopped for an unexpected reason."},
        // Every cause of the items it kept once, with its count, in either order.
        {kept({heldFile, immutableFile}, {"tail"}),
         "The deletion could not be completed.\r\n\r\n" + heldReason + "\r\n" + immutableReason},
        {kept({immutableFile, heldFile}, {"tail"}),
         "The deletion could not be completed.\r\n\r\n" + heldReason + "\r\n" + immutableReason},
        {kept({immutableFile, heldFile, immutableFile, heldFile}, {"tail", "vim"}),
         "The deletion could not be completed.\r\n\r\n2 items are in use by tail and vim and stay.\r\n2 "
         "items "
         "could not be removed: Operation not permitted"},
        // The system's words for what a save, an open, an export or a ZIP meets most.
        {SysErrorMessage(ERROR_ACCESS_DENIED), "Permission denied"},
        {SysErrorMessage(ERROR_DISK_FULL), "No space left on device"},
        {SysErrorMessage(ERROR_FILE_NOT_FOUND), "No such file or directory"},
        {SysErrorMessage(ERROR_PATH_NOT_FOUND), "No such file or directory"},
        {SysErrorMessage(ERROR_WRITE_PROTECT), "Read-only file system"},
        {SysErrorMessage(ERROR_SHARING_VIOLATION), "Device or resource busy"},
        {SysErrorMessage(ERROR_DIRECTORY), "Not a directory"},
        {SysErrorMessage(ERROR_INVALID_NAME), "The name is not valid"},
        // Compression of a file in a folder that may not be listed.
        {asNobody([&] { SetPathCompression(compressed, COMPRESSION_FORMAT_DEFAULT); }),
         "Could not safely open file parent \"" + shut / "closed" + "\": Permission denied"},
        // A file that is no saved scan, without the figures of what is wrong with it.
        {opened(junk), junk + " is damaged or not a saved scan of this program."},
        {opened(scans / "none.scan"),
         "Cannot open file \"" + scans / "none.scan" + "\". No such file or directory"},
        // A Store package's uninstall.
        {UninstallFailureText(denied), "The application could not be uninstalled.\r\n\r\nPermission denied."},
        {UninstallFailureText(static_cast<HRESULT>(0x80073CF1u)),
         "The application could not be uninstalled.\r\n\r\nIts package is not registered."},
        {UninstallFailureText(E_FAIL),
         "The application could not be uninstalled.\r\n\r\nIt stopped for an unexpected reason."},
        // A clean-up handler's code.
        {FormatWindowsError(static_cast<uint32_t>(unknown)), "The operation failed"},
        // A code of no known text, as an export's or a refresh's message shows it.
        {SysErrorMessage(4242), "An unexpected error occurred"},
        {raised(4242), "An unexpected error occurred."},
        {raised(ERROR_ACCESS_DENIED), "Permission denied."},
        // A Trash that answers EIO beside the others.
        {DescribeUnreadableTrash({{"/media/usb/.Trash-1000", Win32ErrorFromErrno(EIO)}}),
         "The Trash folder /media/usb/.Trash-1000 could not be read and stays as it is: Input/output error."},
        // A dead FUSE mount names the mount; a stale handle is no failing disk.
        {DescribeUnreadableTrash({{"/media/sshfs/.Trash-1000", Win32ErrorFromErrno(ENOTCONN)}}),
         "The Trash folder /media/sshfs/.Trash-1000 could not be read and stays as it is: /media/sshfs does "
         "not answer."},
        {DescribeUnreadableTrash({{"/home/u/.local/share/Trash", Win32ErrorFromErrno(ENOTCONN)}}),
         "The Trash folder /home/u/.local/share/Trash could not be read and stays as it is: The file system "
         "it is on does not answer."},
        {DescribeUnreadableTrash({{"/media/nfs/.Trash/1000", Win32ErrorFromErrno(ESTALE)}}),
         "The Trash folder /media/nfs/.Trash/1000 could not be read and stays as it is: Stale file handle."},
        // A mount that did not answer in time, not looked into; the home Trash on one.
        {DescribeUnreadableTrash({{"/media/nas", ERROR_TIMEOUT, "/media/nas"}}),
         "The Trash on /media/nas could not be read and stays as it is: /media/nas does not answer."},
        {DescribeUnreadableTrash({{"/home/u/.local/share/Trash", ERROR_TIMEOUT, "/home"}}),
         "The Trash folder /home/u/.local/share/Trash could not be read and stays as it is: /home does not "
         "answer."},
        // The details of the box that tells a start as administrator failed.
        {DescribeFailureCause(HResultFromWin32(ERROR_FILE_NOT_FOUND)), "No such file or directory."},
        {DescribeFailureCause(HResultFromWin32(4242)), "It stopped for an unexpected reason."},
        // A folder refresh's warning.
        {refreshed(), disk / "gone: Directory changed or could not be pinned safely before traversal."},
        // A saved scan's database failure, in SQLite's words: its code goes to the log.
        {ESQLiteError(kSqliteBusy, "Opening SQLite database", "").what(),
         "Opening SQLite database failed: database is locked."},
        {ESQLiteError(11, "Reading saved-scan catalog", "database disk image is malformed").what(),
         "Reading saved-scan catalog failed: database disk image is malformed."},
        // A drive BitLocker locked during its scan.
        {FormatBitLockerLockedMessage("/media/usb/", true),
         "Drive /media/usb became locked by BitLocker during the scan."},
    };
    const std::regex number(
        R"(0x|HRESULT|[Ee]rror:? *-?\d|Windows|Access is denied|The system cannot|not enough space|=\d|EOF)");
    for (const auto& c : cases) {
        EXPECT_TRUE(c.Text.starts_with(c.Cause)) << c.Text;
        EXPECT_FALSE(std::regex_search(c.Text, number)) << c.Text;
    }
}

TEST(CleanupTexts, TheGitReviewMovesToTheTrash) {
    TGitRepositoryPreflight preflight;
    preflight.Success = true;
    preflight.TopLevel = "/src/r";
    preflight.Worktrees = {"/src/r"};
    preflight.StashCount = 1;
    preflight.ReflogOnlyCommitCount = 1;
    for (const bool unpublished : {false, true}) {
        SCOPED_TRACE(unpublished);
        const TGitRepositoryReview review = BuildGitRepositoryReview(
            "Brenhavel", preflight, "/src/r", 2048, 0, "",
            unpublished ? std::vector<std::string>{"1 staged file"} : std::vector<std::string>{});
        const std::string& details = review.Request.ExpandedInformation;
        EXPECT_NE(details.find("Branch position: 0 ahead, 0 behind; 1 stash\r\n"), std::string::npos)
            << details;
        EXPECT_NE(details.find("Local-only reachability: 0 branch, 0 tag, 1 refs/reflog commit\r\n"),
                  std::string::npos)
            << details;
        EXPECT_EQ(review.Request.VerificationText,
                  "I closed tools and agent tasks using this repository, "
                  "reviewed this snapshot, and want to move it to the Trash.");
        ASSERT_EQ(review.Request.CommandLinks.size(), 2u);
        EXPECT_EQ(review.Request.CommandLinks[0].Note,
                  unpublished ? "Move it to the Trash anyway, including all unpublished work."
                              : "Move the complete repository folder to the Trash.");
    }
}

} // namespace
} // namespace bh
