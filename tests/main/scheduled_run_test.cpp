// The real program's scheduled run without any display, with its user
// folders in a temporary folder: each exit code with what last-run.txt says
// byte for byte and what is left on disk. Permission failures run the
// program as user nobody (CI runs as root).

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/process_spawn.h"
#include "platform/win32_error.h"
#include "savedscans/saved_scan.h"
#include "schedule/last_run_file.h"
#include "support/fed_tool.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

// Starts the built program with --scheduled-scan as a child process and judges it from outside: by
// its exit code, last-run.txt, the diagnostic log and the files left behind. Options supplies the
// schedule's arguments, Argv puts the environment and, where needed, the change of user in front,
// and Run waits for the end and keeps the output for failure messages. The tests share no folders,
// but runs within one test do, so later steps build on what earlier ones left.
const std::string kId = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

// Nobody takes effect only when the test itself runs as root; otherwise Argv starts the program as
// the current user.
enum class TRunAs { Us, Nobody };

class ScheduledRunProcessTest : public ::testing::Test {
protected:
    // The root folder and the tree are opened for reading and searching by others, because the
    // program may run as a user who does not own them.
    ScheduledRunProcessTest() {
        ::chmod(fRoot.Path().c_str(), 0755);
        // The mode is set by chmod after the folder exists, since a mode given at creation would
        // be cut by the umask.
        for (const char* folder : {"home", "config", "data", "tmp", "out"})
            ::chmod(fRoot.MakeFolder(folder).c_str(), 01777); // shared as /tmp is
        fRoot.WriteFile("tree/a.txt", "alpha");
        fRoot.WriteFile("tree/sub/b.txt", "beta");
        ::chmod((fRoot / "tree").c_str(), 0755);
        ::chmod((fRoot / "tree/sub").c_str(), 0755);
    }

    // Puts the command together in the order it is executed: the optional setpriv prefix, env with
    // its variables, the program, then the options.
    std::vector<std::string> Argv(const std::vector<std::string>& options, TRunAs runAs) const {
        std::vector<std::string> argv;
        if (runAs == TRunAs::Nobody && ::geteuid() == 0)
            argv = {FindExecutableInPath("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups"};
        else
            argv = {FindExecutableInPath("env")};
        // Removing the display variables keeps the program from finding a display or a preset Qt
        // platform. In the assignments "/" binds tighter than "+", so each path is joined before
        // the variable's name is put in front.
        std::vector<std::string> env = {FindExecutableInPath("env"),
                                        "-u",
                                        "DISPLAY",
                                        "-u",
                                        "WAYLAND_DISPLAY",
                                        "-u",
                                        "QT_QPA_PLATFORM",
                                        "HOME=" + fRoot / "home",
                                        "XDG_CONFIG_HOME=" + fRoot / "config",
                                        "XDG_DATA_HOME=" + fRoot / "data",
                                        "TMPDIR=" + fRoot / "tmp",
                                        BH_PROGRAM,
                                        "--scheduled-scan"};
        // A single entry is the plain env path, which the next list begins with as well, so it is
        // dropped to avoid having it twice. The setpriv prefix has four entries and stays.
        if (argv.size() == 1)
            argv.clear();
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }
    // The positions matter: tests overwrite element 5, the scan path, and element 7, the output
    // directory. Extra options go at the end so that these indexes hold.
    std::vector<std::string> Options(std::vector<std::string> extra = {}) const {
        std::vector<std::string> options = {
            "--schedule-id", kId, "--name", "Nightly", "--path", fRoot / "tree", "--output-directory", fOut};
        options.insert(options.end(), extra.begin(), extra.end());
        return options;
    }
    // Const like the other helpers, which is why fOutput is mutable; it holds the output of the
    // latest run.
    int Run(const std::vector<std::string>& options, TRunAs runAs = TRunAs::Us) const {
        const test::ToolResult result = test::RunTool(Argv(options, runAs));
        fOutput = result.Output;
        return result.ExitCode;
    }
    // Lists hidden entries too, so a leftover dot file would be noticed, and sorts the names so
    // that tests can index them. A missing folder gives an empty list, just as an empty one does.
    std::vector<std::string> Left(const std::string& folder) const {
        std::vector<std::string> names;
        if (!DirectoryExists(folder))
            return names;
        const std::string listing = test::RunTool({"ls", "-A", folder}).Output;
        for (size_t pos = 0; pos < listing.size();) {
            // Without a final newline the search finds nothing and the minimum falls back to the
            // text's length. The next position then lies past the end, and the loop stops.
            const size_t end = std::min(listing.find('\n', pos), listing.size());
            if (end > pos)
                names.push_back(listing.substr(pos, end - pos));
            pos = end + 1;
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // A log that does not exist reads as empty, so a search in it fails as a normal expectation.
    std::string Log() const {
        return ReadFileBytes(fRoot / "data/Tollerbyworks/Brenhavel/Logs/diagnostic.log").value_or("");
    }
    // last-run.txt as the run must have written it, with the time it wrote.
    void ExpectLastRun(int32_t code, const std::string& message, bool elevated,
                       const std::string& result = "", const std::string& exported = "") const {
        const std::string text = ReadFileBytes(fOut + "/last-run.txt").value_or("");
        TLastRunRecord read;
        ASSERT_TRUE(ParseLastRunFile(text, read)) << text;
        TLastRunRecord expected;
        // The time cannot be known beforehand, so it is taken from the file. The expected record
        // is then formatted and compared as text, and fields not set here, such as OverviewReport,
        // must appear with their default values.
        expected.Time = read.Time;
        expected.ExitCode = code;
        expected.ScheduleId = kId;
        expected.ScanPath = fRoot / "tree";
        expected.Elevated = elevated;
        expected.Result = result;
        expected.DataExport = exported;
        expected.Message = message;
        EXPECT_EQ(text, FormatLastRunFile(expected));
    }
    bool Root() const { return ::geteuid() == 0; }

    test::TempFolder fRoot;
    // Not created by the fixture: the program has to make Nightly itself, and the refused command
    // line is checked by its absence.
    std::string fOut = fRoot / "out/Nightly";
    mutable std::string fOutput;
};

TEST_F(ScheduledRunProcessTest, SavesWithAndWithoutAReport) {
    ASSERT_EQ(Run(Options()), 0) << fOutput;
    std::vector<std::string> left = Left(fOut);
    // Asserted before the two entries are indexed. In sorted order the scan's file comes ahead of
    // last-run.txt.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].ends_with(".scan"));
    EXPECT_EQ(left[1], "last-run.txt");
    ExpectLastRun(0, "Scheduled scan completed successfully.", Root(), fOut + "/" + left[0]);

    ASSERT_EQ(Run(Options({"--report-data-kind", "2", "--report-data-format", "1"})), 0) << fOutput;
    TLastRunRecord record;
    ASSERT_TRUE(ReadLastRunFile(fOut, record));
    EXPECT_TRUE(record.DataExport.ends_with("-largest-files.csv"));
    // The file names are not known beforehand, so they are passed back from the record just read.
    // This call checks the remaining fields, and the suffix was checked above.
    ExpectLastRun(0, "Scheduled scan and report completed successfully.", Root(), record.Result,
                  record.DataExport);
    EXPECT_EQ(Left(fOut + "/Reports"), (std::vector<std::string>{ExtractFileName(record.DataExport)}));

    ASSERT_EQ(Run(Options({"--save-overview-report", "1"})), 0) << fOutput;
    ASSERT_TRUE(ReadLastRunFile(fOut, record));
    EXPECT_TRUE(record.OverviewReport.ends_with("-overview.html"));
    EXPECT_TRUE(FileExists(record.OverviewReport));
    // "/" binds first here, so the text searched for is the tree's full path followed by "
    // overview".
    EXPECT_NE(ReadFileBytes(record.OverviewReport).value_or("").find(fRoot / "tree" + " overview"),
              std::string::npos);
}

TEST_F(ScheduledRunProcessTest, RefusesABadCommandLineAndAMissingFolder) {
    // 0 lies just below the accepted range of 1 to 1000. The refusal comes before the output
    // folder is made, so the reason is looked up in the log instead of last-run.txt.
    EXPECT_EQ(Run(Options({"--keep-last", "0"})), 2);
    EXPECT_FALSE(DirectoryExists(fOut));
    EXPECT_NE(Log().find("[ScheduledScan] The --keep-last value must be between 1 and 1000."),
              std::string::npos);

    std::vector<std::string> options = Options();
    options[5] = fRoot / "gone";
    EXPECT_EQ(Run(options), 4);
    const std::string text = ReadFileBytes(fOut + "/last-run.txt").value_or("");
    // Line breaks on both sides make this match a whole line. ExpectLastRun does not fit here
    // because it expects the path of the existing tree.
    EXPECT_NE(text.find("\r\nScanPath=" + fRoot / "gone" + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nMessage=The scan path is unavailable.\r\n"), std::string::npos);
    EXPECT_EQ(Left(fOut), (std::vector<std::string>{"last-run.txt"}));
}

TEST_F(ScheduledRunProcessTest, ASigtermWhileWaitingForTheLockCancels) {
    const std::string scheduled = fRoot / "data/Tollerbyworks/Brenhavel/Scans/Scheduled";
    ASSERT_TRUE(ForceDirectories(scheduled));
    const std::string held = fRoot / "held";
    // flock takes the lock first and then runs the shell, so the touched file proves that the lock
    // is held. cat then reads its input and keeps the lock until that input ends.
    test::FedTool holder({"flock", scheduled + "/.scan.lock", "sh", "-c", "touch '" + held + "'; cat"});
    ASSERT_TRUE(test::WaitForFile(held));
    TSpawnOptions spawn;
    spawn.OutputFile = fRoot / "tmp/run.out";
    int pid = 0;
    // Started without waiting, unlike Run, because the signal must be sent while the program is
    // still running.
    ASSERT_EQ(StartProcess(Argv(Options(), TRunAs::Us), spawn, pid), ERROR_SUCCESS);
    // Once the program catches SIGTERM it is past its start and waits for the lock.
    auto catchesSigterm = [pid] {
        const std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/status").value_or("");
        // The mask follows the eight characters of the label as 16 hexadecimal digits, with signal
        // n in bit n - 1. SIGTERM is 15, so the value is shifted right by 14 and its lowest bit
        // tested. A missing status file counts as not yet catching.
        const size_t at = status.find("SigCgt:\t");
        return at != std::string::npos &&
               (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> (SIGTERM - 1) & 1);
    };
    // Polls every 10 ms, up to 3000 times, so it gives up after about 30 seconds.
    for (int i = 0; i < 3000 && !catchesSigterm(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Catching the signal comes a little before the wait itself; the pause gives the program time
    // to reach the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(TryGetProcessExitCode(pid).has_value()) << "still waiting for the lock";
    ::kill(pid, SIGTERM);
    // 9 is the program's own exit code for a cancelled scan, not a signal number; last-run.txt
    // must state the same code.
    EXPECT_EQ(WaitForProcessExit(pid), 9) << ReadFileBytes(spawn.OutputFile).value_or("");
    ExpectLastRun(9, "The scan was cancelled and was not saved.", Root());
    EXPECT_EQ(Left(fOut), (std::vector<std::string>{"last-run.txt"}));
}

TEST_F(ScheduledRunProcessTest, PermissionFailuresAsAnotherUser) {
    if (!Root())
        GTEST_SKIP() << "needs root to run the program as nobody";
    // 6: a folder the user cannot read.
    ::chmod(fRoot.MakeFolder("tree/private").c_str(), 0700);
    // The folder belongs to root with mode 0700, so user 65534 cannot open it. The scan is still
    // saved, and the exit code reports the gap.
    ASSERT_EQ(Run(Options(), TRunAs::Nobody), 6) << fOutput;
    std::vector<std::string> left = Left(fOut);
    ASSERT_EQ(left.size(), 2u);
    ExpectLastRun(6, "Scheduled scan was saved with 1 inaccessible or unreadable folder.", false,
                  fOut + "/" + left[0]);
    // Both bits of the mask, 0x2 and 0x4, must be set; the other flags are left open.
    EXPECT_EQ(TSavedScan::GetHeader(fOut + "/" + left[0]).Flags & 0x6u, 0x6u);
    ::chmod((fRoot / "tree/private").c_str(), 0755);

    // 11: a Reports folder the user cannot write; the result stays.
    ASSERT_TRUE(ForceDirectories(fOut + "/Reports"));
    ::chmod((fOut + "/Reports").c_str(), 0755);
    // Reports now belongs to root with mode 0755, so the program can enter it but not write there.
    // The tree's private folder was reopened first, or it would still count as unreadable.
    ASSERT_EQ(Run(Options({"--report-data-kind", "2"}), TRunAs::Nobody), 11) << fOutput;
    TLastRunRecord record;
    ASSERT_TRUE(ReadLastRunFile(fOut, record));
    EXPECT_TRUE(record.Message.starts_with("The scan was saved, but its report could not be created: "));
    EXPECT_TRUE(FileExists(record.Result));
    EXPECT_TRUE(Left(fOut + "/Reports").empty());
    // The end of the message depends on the cause, so its start is checked above and the full text
    // is passed back from the record.
    ExpectLastRun(11, record.Message, false, record.Result);

    // 7: an output folder the user cannot write (so no last-run.txt either).
    const std::string locked = fRoot.MakeFolder("locked");
    ::chmod(locked.c_str(), 0755);
    std::vector<std::string> options = Options();
    // Element 7 is the output directory.
    options[7] = locked;
    ASSERT_EQ(Run(options, TRunAs::Nobody), 7) << fOutput;
    EXPECT_TRUE(Left(locked).empty());
    // With no last-run.txt possible in the locked folder, the log is where the exit code and
    // message can be found.
    EXPECT_NE(Log().find("; ExitCode=7; Message=\"Could not save the scheduled scan: "), std::string::npos);

    // 5: a Scheduled folder the user cannot make, for the lock.
    const std::string scans = fRoot / "data/Tollerbyworks/Brenhavel/Scans";
    // Earlier runs left this folder behind. It has to go, or the program would not need to create
    // it and the failure would not occur.
    test::RunTool({"rm", "-rf", scans + "/Scheduled"});
    // Scans goes to root and gets mode 0755 below, so nobody cannot create Scheduled inside it.
    ASSERT_EQ(::chown(scans.c_str(), 0, 0), 0);
    ::chmod(scans.c_str(), 0755);
    ::chmod((fRoot / "data/Tollerbyworks/Brenhavel").c_str(), 0777);
    ASSERT_EQ(Run(Options(), TRunAs::Nobody), 5) << fOutput;
    // The output folder is Nightly again, which an earlier run as nobody made, so the failure can
    // be written there. The expected text is put together with SysErrorMessage, so the system's
    // wording is not fixed in the test.
    ExpectLastRun(5,
                  "Could not acquire the scheduled scan lock: " + scans +
                      "/Scheduled: " + SysErrorMessage(ERROR_PATH_NOT_FOUND),
                  false);
}

} // namespace
} // namespace bh
