/*
 * Tests that directory monitors share one inotify instance per process and cope with the user's
 * inotify limits. Monitors report to a locked set of paths, which the tests poll while the UI loop
 * runs. The limits are tested in child processes, since lowering them needs a user namespace and
 * the hub's state lasts as long as its process. Such a child passes its verdict back only as an
 * exit code.
 */
#include "foundation/directory_monitor.h"
#include "foundation/inotify_hub.h"
#include "support/diagnostic_log_reading.h"
#include "support/plain_ui_loop_test.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <set>
#include <unistd.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPatienceMs = 10000;

// The inotify instances this process holds.
int CountInotifyInstances() {
    // Every open descriptor is a symbolic link here, and those of inotify share one target text.
    // The error code overload keeps a descriptor that vanishes during the walk from throwing; it
    // merely does not match.
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify")
            ++count;
    }
    return count;
}

// The paths each monitor reported, whatever the change.
class Reports {
public:
    // Creations are stored as the bare path and modifications with a prefix, so one set can answer
    // for both kinds.
    void Follow(TDirectoryMonitor& monitor) {
        auto add = [this](TDirectoryMonitor&, const std::string& path) {
            std::lock_guard lock(fLock);
            fPaths.insert(path);
        };
        monitor.SetOnCreated(add);
        monitor.SetOnModified([this](TDirectoryMonitor&, const std::string& path) {
            std::lock_guard lock(fLock);
            fPaths.insert("modified " + path);
        });
    }
    bool Has(const std::string& path) const {
        std::lock_guard lock(fLock);
        return fPaths.contains(path);
    }

private:
    mutable std::mutex fLock;
    std::set<std::string> fPaths;
};

class InotifyHubTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fDisk;
};

// More monitors than a user may hold inotify instances (128 by default)
// all follow their folders, through one instance.
TEST_F(InotifyHubTest, EveryMonitorOfTheProcessSharesOneInstance) {
    const int kMonitors = 200;
    std::vector<std::unique_ptr<TDirectoryMonitor>> monitors;
    Reports reports;
    for (int i = 0; i < kMonitors; ++i) {
        auto monitor = std::make_unique<TDirectoryMonitor>();
        monitor->SetPath(fDisk.MakeFolder("f" + std::to_string(i)));
        reports.Follow(*monitor);
        ASSERT_TRUE(monitor->TryStart()) << i << ": " << monitor->GetLastError();
        monitors.push_back(std::move(monitor));
    }
    EXPECT_EQ(CountInotifyInstances(), 1);
    // The first, the middle and the last monitor, numbers 0, 100 and 199, stand for all of them.
    for (int i : {0, kMonitors / 2, kMonitors - 1})
        fDisk.WriteFile("f" + std::to_string(i) + "/new", "n");
    for (int i : {0, kMonitors / 2, kMonitors - 1}) {
        std::string path = fDisk / ("f" + std::to_string(i) + "/new");
        EXPECT_TRUE(fLoop->RunUntil([&] { return reports.Has(path); }, kPatienceMs)) << path;
    }
    // The monitors were declared before the reports and would be destroyed after them. Clearing
    // them here ends their handlers while the set still exists.
    monitors.clear();
    EXPECT_FALSE(IsInotifyLimitReached());
}

// Two monitors of one folder share its watch: each hears the kinds it asked
// for, and one that stops leaves the other following the folder.
TEST_F(InotifyHubTest, MonitorsOfOneFolderKeepTheirOwnKindsAndTheirOwnLife) {
    std::string folder = fDisk.MakeFolder("shared");
    TDirectoryMonitor namesOnly, everything;
    Reports names, all;
    names.Follow(namesOnly);
    all.Follow(everything);
    namesOnly.SetPath(folder);
    // Asks for names only: this monitor hears of the creation but not of the byte appended
    // afterwards.
    namesOnly.SetWatchFilters(FILE_NOTIFY_CHANGE_FILE_NAME);
    everything.SetPath(folder);
    ASSERT_TRUE(namesOnly.TryStart());
    ASSERT_TRUE(everything.TryStart());
    std::string file = fDisk.WriteFile("shared/file", "1");
    std::ofstream(file, std::ios::app) << "2";
    ASSERT_TRUE(fLoop->RunUntil([&] { return all.Has("modified " + file); }, kPatienceMs));
    EXPECT_TRUE(fLoop->RunUntil([&] { return names.Has(file); }, kPatienceMs));
    // The other monitor has already reported the modification. The extra time gives a wrongly
    // passed on report the chance to appear before its absence is checked.
    fLoop->RunFor(100);
    EXPECT_FALSE(names.Has("modified " + file));

    everything.Stop();
    std::string later = fDisk.WriteFile("shared/later", "l");
    EXPECT_TRUE(fLoop->RunUntil([&] { return names.Has(later); }, kPatienceMs));
    EXPECT_FALSE(all.Has(later));
}

// In a user namespace of its own the test lowers the user's inotify limits;
// it runs in a fresh process, whose hub is its own.
void WriteText(const char* path, const std::string& text) {
    std::ofstream(path) << text;
}

bool EnterUserNamespaceWithLimit(const char* setting, int value) {
    // Both ids are read before unshare, because afterwards they show as the overflow id until the
    // maps are written.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER) != 0)
        return false;
    // The kernel lets an unprivileged process write its gid_map only after setgroups has been
    // denied, so this order matters.
    WriteText("/proc/self/setgroups", "deny");
    WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    WriteText(setting, std::to_string(value));
    // WriteText reports no failure, so the setting is read back. The kernel ends the number with a
    // newline.
    return ReadFileBytes(setting).value_or("") == std::to_string(value) + "\n";
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moves on by one character, so overlapping matches count separately: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Exit codes of the child: 0 all seen, 2 no namespace here, 1 otherwise.
[[noreturn]] void FollowTreeUnderWatchLimit(const std::string& tree) {
    // Comes before the loop and the monitors, since unshare refuses a new user namespace to a
    // process with more than one thread.
    if (!EnterUserNamespaceWithLimit("/proc/sys/user/max_inotify_watches", 5))
        std::_Exit(2);
    auto loop = std::make_shared<TPlainUiLoop>();
    TUiThreadInstallation installation(loop);
    bool ok = true;
    // The second round meets the limit again with a new monitor, yet the message may be in the log
    // only once.
    for (int i = 0; i < 2; ++i) {
        TDirectoryMonitor monitor;
        monitor.SetPath(tree);
        monitor.SetWatchSubtree(true);
        ok = ok && monitor.TryStart(); // the folder itself is watched; some below it are not
    }
    std::string log = test::DiagnosticLogText();
    ok = ok && IsInotifyLimitReached() &&
         Count(log, "[DirectoryMonitor] The inotify watch limit is reached (fs.inotify.max_user_watches=") ==
             1;
    // Ends the child at once, without destructors or exit handlers, so nothing can change the
    // code.
    std::_Exit(ok ? 0 : 1);
}

[[noreturn]] void MonitorWithoutInstances(const std::string& folder) {
    // With a limit of zero even the first instance fails, so here TryStart itself returns false,
    // unlike under the watch limit.
    if (!EnterUserNamespaceWithLimit("/proc/sys/user/max_inotify_instances", 0))
        std::_Exit(2);
    auto loop = std::make_shared<TPlainUiLoop>();
    TUiThreadInstallation installation(loop);
    TDirectoryMonitor monitor;
    monitor.SetPath(folder);
    bool ok = !monitor.TryStart() && monitor.GetLastError() == ERROR_TOO_MANY_OPEN_FILES &&
              IsInotifyLimitReached() &&
              Count(test::DiagnosticLogText(), "[DirectoryMonitor] No inotify instance can be made") == 1;
    std::_Exit(ok ? 0 : 1);
}

TEST_F(InotifyHubTest, TheUsersLimitsAreLoggedOnceAndReported) {
    // In this style the child starts the test program anew and runs up to the death test, instead
    // of going on from a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Makes 21 folders with the tree itself, far more than the 5 watches allowed.
    for (int i = 0; i < 10; ++i)
        fDisk.MakeFolder("tree/sub" + std::to_string(i) + "/inner");
    // Only code 0 passes, so a system without user namespaces, code 2, fails the test and does not
    // skip it.
    EXPECT_EXIT(FollowTreeUnderWatchLimit(fDisk / "tree"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(MonitorWithoutInstances(fDisk / "tree"), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace bh
