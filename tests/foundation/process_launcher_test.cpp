/*
 * Runs real shell scripts and programs through ExecuteProcessAsync and checks the exit code, the
 * captured output, the ending by time limit or cancellation, and the file operation count that
 * covers a launch. RunScript starts /bin/sh and pumps the UI loop until the completion has filled
 * an Outcome; a test that blocked without pumping would not see its completion. Scripts that leave
 * a child behind write its pid to a file, through which the tests find the child in /proc
 * afterwards.
 */
#include "foundation/file_operation.h"
#include "foundation/process_launcher.h"
#include "platform/file_system.h"
#include "support/file_helpers.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_env.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

using test::EntryExists;

// Upper limit for a wait on the loop. RunUntil returns once its condition holds, so a generous
// limit only costs time when a test fails.
constexpr uint32_t kPatienceMs = 10000;

// Whether the process still runs (a zombie no longer does).
bool IsRunning(int pid) {
    std::optional<std::string> stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    // A process that has ended and been reaped has no stat file any more.
    if (!stat)
        return false;
    // The command name stands in parentheses and may itself contain spaces or a ')', so only the
    // last ')' ends it. In "17 (sleep) S 1" that is position 9, and the state letter follows at
    // 11.
    size_t close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

class ProcessLauncherTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;
    std::string fOutput = fTemp / "output.txt";

    struct Outcome {
        bool Started = false;
        // Starts at a value no test expects, so that a check for 0 proves the launch has set it.
        DWORD Error = 999;
        bool Completed = false;
        uint32_t ExitCode = 0;
        std::string Output;
    };

    // Runs /bin/sh with the script and waits for the completion.
    Outcome RunScript(const std::string& script, TCancellationCheckFunc isCancelled = {},
                      uint32_t timeoutMs = INFINITE, const std::vector<std::string>& extra = {}) {
        Outcome outcome;
        // With -c, sh takes the word after the script as $0, so the entries of extra arrive as $1,
        // $2 and so on.
        std::vector<std::string> arguments{"-c", script, "sh"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        outcome.Started = ExecuteProcessAsync(
            0, "/bin/sh", arguments, "", SW_HIDE,
            [&](uint32_t exitCode, const std::string& output) {
                // Fails on a second completion, because the first one has already set the flag.
                EXPECT_FALSE(outcome.Completed);
                outcome.Completed = true;
                outcome.ExitCode = exitCode;
                outcome.Output = output;
            },
            outcome.Error, fOutput, std::move(isCancelled), timeoutMs);
        if (outcome.Started) {
            // The loop has not been pumped since the start, so the launch must still count as
            // active, even if the script has already ended.
            EXPECT_TRUE(IsFileOperationActive());
            EXPECT_TRUE(fLoop->RunUntil([&] { return outcome.Completed; }, kPatienceMs));
        }
        // Checked after a refused start as well, which must not leave the count raised.
        EXPECT_FALSE(IsFileOperationActive());
        return outcome;
    }

    int ReadPid(const std::string& file) {
        // The shell creates the file before echo writes to it, so its existence is not enough; the
        // newline shows that the whole number is there.
        EXPECT_TRUE(fLoop->RunUntil(
            [&] { return ReadFileBytes(file).value_or("").find('\n') != std::string::npos; }, kPatienceMs));
        return std::atoi(ReadFileBytes(file).value_or("0").c_str());
    }
};

TEST_F(ProcessLauncherTest, ExitCodeAndOutputOfBothStreamsWithoutTheSignature) {
    // The octal bytes are EF BB BF, the UTF-8 byte order mark. It is dropped at the start of the
    // output, and the stderr text follows the stdout text because both streams end up in one file
    // in the order written.
    Outcome outcome = RunScript("printf '\\357\\273\\277out '; printf 'err' >&2; exit 3");
    EXPECT_TRUE(outcome.Started);
    EXPECT_EQ(outcome.Error, 0u);
    EXPECT_EQ(outcome.ExitCode, 3u);
    EXPECT_EQ(outcome.Output, "out err");
    // The output file is gone by the time the completion has been seen.
    EXPECT_FALSE(EntryExists(fOutput));

    // The same three bytes after other text are content and have to stay.
    outcome = RunScript("printf 'A\\357\\273\\277'");
    EXPECT_EQ(outcome.ExitCode, 0u);
    EXPECT_EQ(outcome.Output, "A\xEF\xBB\xBF");
}

TEST_F(ProcessLauncherTest, ArgumentsReachTheProgramUnchanged) {
    // Holds spaces, quotes, a command separator and two forms of command substitution. If a shell
    // ever parsed it, touch would create the file looked for below.
    std::string tricky = "a b; touch " + fTemp / "injected" + " \"$(x)\" `y` 'z'";
    // printf repeats its format for each argument, so the empty second argument shows up as a
    // second '|' directly after the first.
    Outcome outcome = RunScript("printf '%s|' \"$@\"", {}, INFINITE, {tricky, ""});
    EXPECT_EQ(outcome.Output, tricky + "||");
    EXPECT_FALSE(EntryExists(fTemp / "injected"));
}

TEST_F(ProcessLauncherTest, TheTimeLimitEndsTheProgramAndItsChildren) {
    std::string pidFile = fTemp / "child.pid";
    auto start = std::chrono::steady_clock::now();
    // $! is the pid of the background sleep. The second sleep keeps the shell itself alive past
    // the 300 ms limit, so both processes are there to be ended.
    Outcome outcome = RunScript("sleep 30 & echo $! > \"$1\"; echo started; sleep 30", {}, 300, {pidFile});
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.ExitCode, ERROR_TIMEOUT);
    EXPECT_EQ(outcome.Output, "started\n"); // what was written so far
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    // Far below the 30 seconds of the sleeps, which shows that the limit ended the launch and not
    // the script.
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
    int grandchild = ReadPid(pidFile);
    ASSERT_GT(grandchild, 0);
    // Polled, because the child may take a moment to disappear after the completion.
    EXPECT_TRUE(fLoop->RunUntil([&] { return !IsRunning(grandchild); }, kPatienceMs));
}

TEST_F(ProcessLauncherTest, CancellationEndsTheProgramAndItsChildren) {
    std::string pidFile = fTemp / "child.pid";
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        // Cancelling before the pid is written could end the shell before it has started its
        // child, and nothing would be left to check.
        while (ReadFileBytes(pidFile).value_or("").find('\n') == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel = true;
    });
    // Without a time limit only the cancellation can end the script within the patience of the
    // wait.
    Outcome outcome = RunScript("sleep 30 & echo $! > \"$1\"; sleep 30", [&] { return cancel.load(); },
                                INFINITE, {pidFile});
    canceller.join();
    EXPECT_EQ(outcome.ExitCode, ERROR_CANCELLED);
    int grandchild = ReadPid(pidFile);
    EXPECT_TRUE(fLoop->RunUntil([&] { return !IsRunning(grandchild); }, kPatienceMs));
}

// With a verb the program is not a job: only it is ended, what it started runs on.
TEST_F(ProcessLauncherTest, AVerbProgramIsEndedByItselfOnly) {
    std::string bin = fTemp.MakeFolder("bin");
    // The opener receives the opened file as $1, which here is the pid file. Its exec replaces the
    // shell by the second sleep, so ending that one process leaves just the background sleep.
    std::string opener =
        fTemp.WriteFile("bin/xdg-open", "#!/bin/sh\nsleep 30 & echo $! > \"$1\"\nexec sleep 30\n");
    test::SetMode(opener, 0755);
    const char* oldPath = std::getenv("PATH");
    // The folder goes first in PATH, so that this xdg-open is found before an installed one.
    test::ScopedEnv path("PATH", bin + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));
    std::string pidFile = fTemp / "child.pid";
    Outcome outcome;
    outcome.Started = ExecuteProcessAsync(
        0, pidFile, {}, "open", SW_SHOWNORMAL,
        [&](uint32_t exitCode, const std::string&) {
            outcome.Completed = true;
            outcome.ExitCode = exitCode;
        },
        outcome.Error, "",
        // Cancelled once the opener has started its child, however slowly it got there.
        [&] { return ReadFileBytes(pidFile).value_or("").find('\n') != std::string::npos; }, INFINITE);
    ASSERT_TRUE(outcome.Started);
    EXPECT_TRUE(fLoop->RunUntil([&] { return outcome.Completed; }, kPatienceMs));
    EXPECT_EQ(outcome.ExitCode, ERROR_CANCELLED);
    int grandchild = ReadPid(pidFile);
    ASSERT_GT(grandchild, 0);
    // The child outlives the opener, so the test has to end it itself.
    EXPECT_TRUE(IsRunning(grandchild));
    ::kill(grandchild, SIGKILL);
}

// Without a UI thread nothing can run the completion, but the launch still ends.
TEST(ProcessLauncherWithoutUiThreadTest, TheFileOperationCountStillFalls) {
    test::TempFolder data;
    test::ScopedEnv env("XDG_DATA_HOME", data.Path());
    DWORD error = 0;
    bool called = false;
    ASSERT_TRUE(ExecuteProcessAsync(
        0, "/bin/sh", {"-c", "exit 0"}, "", SW_HIDE, [&](uint32_t, const std::string&) { called = true; },
        error));
    // At most 1000 waits of 10 ms, about 10 seconds. Sleeping is enough here, as there is no loop
    // to pump.
    for (int i = 0; i < 1000 && IsFileOperationActive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsFileOperationActive());
    EXPECT_FALSE(called);
}

TEST_F(ProcessLauncherTest, AFailedStartNeverCompletesAndDeletesTheOutputFile) {
    struct Case {
        std::string FileName;
        std::string Verb;
        DWORD Error;
    } cases[] = {{fTemp / "no-such-program", "", ERROR_FILE_NOT_FOUND},
                 {"/bin/sh", "print", ERROR_NO_ASSOCIATION}};
    // The first program does not exist. The second does, so its error comes from the verb.
    for (const Case& c : cases) {
        // A file left from earlier must not survive a failed start, where it could pass for
        // output.
        std::ofstream(fOutput) << "stale";
        DWORD error = 0;
        bool called = false;
        EXPECT_FALSE(ExecuteProcessAsync(
            0, c.FileName, {}, c.Verb, SW_HIDE, [&](uint32_t, const std::string&) { called = true; }, error,
            fOutput));
        EXPECT_EQ(error, c.Error) << c.FileName << " " << c.Verb;
        EXPECT_FALSE(EntryExists(fOutput));
        // Gives a completion posted by mistake the chance to run before the check.
        fLoop->RunFor(20);
        EXPECT_FALSE(called);
        EXPECT_FALSE(IsFileOperationActive());
    }
}

TEST_F(ProcessLauncherTest, CapturedOutputIsCutAt16MiB) {
    // 84 bytes more than 16 x 1024 x 1024 = 16777216. The exit code stays 0, so the cut does not
    // make the program fail.
    Outcome outcome = RunScript("head -c 16777300 /dev/zero");
    EXPECT_EQ(outcome.ExitCode, 0u);
    EXPECT_EQ(outcome.Output.size(), 16777216u);
    EXPECT_NE(
        Log().find("[ExecuteProcessAsync] Captured output cut at 16777216 bytes. Path=\"" + fOutput + "\""),
        std::string::npos);
}

// A program that puts a link to another file in place of its output file
// does not get that file read into the window.
TEST_F(ProcessLauncherTest, AnOutputFileReplacedByALinkIsNotFollowed) {
    std::string secret = fTemp.WriteFile("secret.txt", "do not show");
    // $1 is the output file and $2 the other file; the script swaps the link in while its own
    // output is being captured.
    Outcome outcome = RunScript("rm \"$1\"; ln -s \"$2\" \"$1\"", {}, INFINITE, {fOutput, secret});
    EXPECT_EQ(outcome.Output.find("do not show"), std::string::npos) << outcome.Output;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(outcome.Output.rfind("Brenhavel could not read the captured command output: ", 0), 0u)
        << outcome.Output;
    // Removing the output file must not reach through the link either.
    EXPECT_EQ(ReadFileBytes(secret).value_or(""), "do not show");
}

TEST_F(ProcessLauncherTest, AnUnreadableOutputFileIsReportedInTheText) {
    // A folder in place of the file cannot be read as one, yet the script's own exit code is still
    // delivered.
    Outcome outcome = RunScript("rm \"$1\"; mkdir \"$1\"; exit 4", {}, INFINITE, {fOutput});
    EXPECT_EQ(outcome.ExitCode, 4u);
    EXPECT_EQ(outcome.Output.rfind("Brenhavel could not read the captured command output: ", 0), 0u)
        << outcome.Output;
}

} // namespace
} // namespace bh
