/*
 * Checks how debuggers are recognised, first by name alone and then against a live process. The
 * live test runs a copy of sleep under a debugger's name in a child and polls until the process
 * check reports it. The child is killed and reaped before the result is judged, so a failed
 * expectation leaves no process behind.
 */
#include "cleanup/debugging_tools.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

TEST(DebuggingToolsTest, KnownNamesMatchWithoutRegardToCaseAndAsTheKernelCutsThem) {
    struct Case {
        const char* Name;
        bool Debugger;
    } cases[] = {
        {"gdb", true},
        {"GDBSERVER", true},
        {"lldb", true},
        {"lldb-server", true},
        {"devenv.exe", true},
        {"WinDbgX.exe", true},
        // comm keeps 15 bytes of "debugdiag.analysis.exe".
        {"debugdiag.analy", true},
        {"debugdiag.colle", true},
        {"gdb-add-index", false},
        {"gd", false},
        {"debugdiag.ana", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDebuggingToolName(c.Name), c.Debugger) << c.Name;
    EXPECT_TRUE(AnyDebuggingTool({"bash", "lldb"}));
    EXPECT_FALSE(AnyDebuggingTool({"bash", "code"}));
}

TEST(DebuggingToolsTest, ARunningGdbserverIsSeen) {
    test::TempFolder temp;
    const std::string fake = temp / "gdbserver";
    std::filesystem::copy_file("/bin/sleep", fake);
    test::SetMode(fake, 0755);
    // A debugger already running on the machine would keep the answer true after the child has
    // ended, so the last check is made only when none was seen here.
    const bool before = IsDebuggingToolRunning();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(fake.c_str(), "gdbserver", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool seen = false;
    // The child carries the new name only once exec has run, so up to 100 tries, 20 ms apart, give
    // it about two seconds.
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = IsDebuggingToolRunning();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(seen);
    if (!before) {
        EXPECT_FALSE(IsDebuggingToolRunning());
    }
}

} // namespace
} // namespace bh
