/*
 * Reruns the current test in a child process of the same executable, inside a mount namespace of
 * its own where prepared passwd and group files and the caller's binds cover the real ones. An
 * environment variable marks the child, so one test body can ask IsElevatedChild which part it
 * plays. The parent waits, then returns the child's output and exit code; it sets Ran unless the
 * fork failed or the child exited with kNotPermitted.
 */
#include "support/elevated_child.h"

#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bh::test {

namespace {

constexpr const char* kChildVariable = "BH_TEST_ELEVATED_CHILD";
// The child's exit status when its setup fails. RUN_ALL_TESTS returns 0 or 1, so the two do not
// collide.
constexpr int kNotPermitted = 77;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the file's text with the line added and leaves the file alone. A missing final newline
// is supplied first, or the new entry would merge with the last one.
std::string WithLine(const std::string& path, const std::string& line) {
    std::string text = ReadWhole(path);
    if (!text.empty() && text.back() != '\n')
        text.push_back('\n');
    return text + line + "\n";
}

} // namespace

bool IsElevatedChild() {
    return std::getenv(kChildVariable) != nullptr;
}

void GiveTreeToFixtureUser(const std::string& folder) {
    GiveTree(folder, kFixtureUserId);
}

ElevatedChildResult RunThisTestElevated(const ElevatedChildOptions& options) {
    ElevatedChildResult result;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Names exactly this test, so the child runs it and no other.
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    TempFolder files;
    const std::string passwd = files.WriteFile(
        "passwd",
        WithLine("/etc/passwd", std::string(kFixtureUserName) + ":x:" + std::to_string(kFixtureUserId) + ":" +
                                    std::to_string(kFixtureUserId) + "::" + options.Home + ":/bin/sh"));
    const std::string group =
        files.WriteFile("group", WithLine("/etc/group", std::string(kFixtureUserName) +
                                                            ":x:" + std::to_string(kFixtureUserId) + ":"));
    // Lies in the temporary folder, which must live until the parent has read it after the wait.
    const std::string output = files / "output";

    // Everything the child needs is made before the fork: it only makes system calls.
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry)
        variables.emplace_back(*entry);
    variables.push_back(std::string(kChildVariable) + "=1");
    variables.push_back("PKEXEC_UID=" + std::to_string(kFixtureUserId));
    for (const auto& [name, value] : options.Variables)
        variables.push_back(name + "=" + value);
    // These pointers lead into the strings of `variables`, which must not change or grow from here
    // on.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // Resolved by the child at execve, and after the fork it still names the running test program.
    std::string exe = "/proc/self/exe";
    std::vector<char*> argv = {exe.data(), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<std::pair<std::string, std::string>> binds = {{passwd, "/etc/passwd"}, {group, "/etc/group"}};
    // The caller's binds are mounted last, so one on the same target covers the prepared file.
    binds.insert(binds.end(), options.Binds.begin(), options.Binds.end());

    const pid_t pid = ::fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        // A new namespace can still share mount events with the old one; making the whole tree
        // private keeps the binds below from spreading to the host.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNotPermitted);
        for (const auto& [source, target] : binds)
            if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(kNotPermitted);
        // Both streams go through one open file and share its offset, so neither overwrites the
        // other.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            ::_exit(kNotPermitted);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(kNotPermitted);
    }
    int status = 0;
    // A signal may interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.Output = ReadWhole(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPermitted)
        return result;
    result.Ran = true;
    // A child killed by a signal is reported as shells do it: signal 9 gives 128 + 9 = 137.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace bh::test
