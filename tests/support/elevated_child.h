#pragma once
// Runs of the program elevated on a user's behalf (tests that run as root).
// A test runs itself again in a child process with a mount namespace of its
// own, in which copies of /etc/passwd and /etc/group that add a fixture user
// are bound over the real ones, PKEXEC_UID names that user as pkexec leaves
// it, and further folders may be bound over system folders (a fixture tool
// in /usr/local/bin). The real system is not touched.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bh::test {

constexpr uint32_t kFixtureUserId = 54321;
constexpr const char* kFixtureUserName = "bhfixture";

struct ElevatedChildOptions {
    std::string Home;                                             // the fixture user's home
    std::vector<std::pair<std::string, std::string>> Variables{}; // set for the child
    std::vector<std::pair<std::string, std::string>> Binds{};     // folder bound over folder
};

struct ElevatedChildResult {
    bool Ran = false; // false: namespaces or mounts are not permitted here (skip)
    int ExitCode = -1;
    std::string Output;
};

// Runs the current test again, alone, in such a child and waits for it.
ElevatedChildResult RunThisTestElevated(const ElevatedChildOptions& options);

// True in that child: the test's part for the elevated run goes on there.
bool IsElevatedChild();

// Gives the folder and everything below it to the fixture user.
void GiveTreeToFixtureUser(const std::string& folder);

} // namespace bh::test
