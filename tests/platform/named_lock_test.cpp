// Named locks as lock files: held for as long as their holder lives, never
// through a link, and in a fallback folder that must be the user's own.

#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/named_lock.h"
#include "support/as_nobody.h"
#include "support/file_helpers.h"
#include "support/machine_wide_test_lock.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

class NamedLockTest : public ::testing::Test {
protected:
    test::TempFolder fRuntime;
    test::ScopedEnv fEnv{"XDG_RUNTIME_DIR", fRuntime.Path()};
};

TEST_F(NamedLockTest, ALockExcludesEveryOtherHolderUntilReleased) {
    EXPECT_EQ(GetNamedLockFolder(), fRuntime.Path());
    TNamedLock first, second;
    ASSERT_EQ(first.Acquire("Tollerbyworks.Brenhavel.S-1.FeatureHints", 0), ERROR_SUCCESS);
    EXPECT_TRUE(IsNamedLockHeld("Tollerbyworks.Brenhavel.S-1.FeatureHints"));
    // Another holder in the same process waits in vain, and gives up after its time.
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(second.Acquire("Tollerbyworks.Brenhavel.S-1.FeatureHints", 250), ERROR_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 250u);
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_FALSE(IsNamedLockHeld("Tollerbyworks.Brenhavel.S-1.FeatureHints"));
    EXPECT_EQ(second.Acquire("Tollerbyworks.Brenhavel.S-1.FeatureHints", 250), ERROR_SUCCESS);
    second.ReleaseAndRemove();
    EXPECT_FALSE(second.IsHeld());
    EXPECT_FALSE(FileExists(fRuntime / "Tollerbyworks.Brenhavel.S-1.FeatureHints"));
    // The file stays; asking about a missing one creates nothing.
    EXPECT_FALSE(IsNamedLockHeld("never-created"));
    EXPECT_FALSE(FileExists(fRuntime / "never-created"));
}

TEST_F(NamedLockTest, ALockOfAProcessThatWasKilledIsFree) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TNamedLock lock;
        char ok = lock.Acquire("session", 0) == ERROR_SUCCESS ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    EXPECT_TRUE(IsNamedLockHeld("session"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(FileExists(fRuntime / "session"));
    EXPECT_FALSE(IsNamedLockHeld("session"));
}

TEST_F(NamedLockTest, NamesThatLeaveTheFolderOrFollowALinkAreRefused) {
    TNamedLock lock;
    for (const char* name : {"", ".", "..", "../x", "a/b", "/etc/passwd"}) {
        EXPECT_EQ(lock.Acquire(name, 0), ERROR_INVALID_NAME) << name;
        EXPECT_FALSE(IsNamedLockHeld(name)) << name;
    }
    fRuntime.WriteFile("target", "keep");
    ASSERT_EQ(::symlink((fRuntime / "target").c_str(), (fRuntime / "link").c_str()), 0);
    EXPECT_NE(lock.Acquire("link", 0), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileBytes(fRuntime / "target").value_or(""), "keep");
}

// A FIFO or a folder planted under a lock's name: asking whether the lock is
// held returns at once (a FIFO nobody writes would block an open for
// reading for ever), and nobody can take the name.
TEST_F(NamedLockTest, WhatIsNoRegularFileUnderALockNameIsRefusedWithoutWaiting) {
    const std::string fifo = fRuntime / "session-token";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::packaged_task<bool()> ask([] { return IsNamedLockHeld("session-token"); });
    std::future<bool> held = ask.get_future();
    std::thread asker(std::move(ask));
    const bool answered = held.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    // A waiting open goes on once a writer comes.
    while (held.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
            ::close(fd);
    asker.join();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(held.get());
    std::filesystem::create_directory(fRuntime / "folder");
    for (const char* name : {"session-token", "folder"}) {
        TNamedLock lock;
        EXPECT_NE(lock.Acquire(name, 0), ERROR_SUCCESS) << name;
        EXPECT_FALSE(lock.IsHeld()) << name;
        // The lock files of a path (".scan.lock") likewise.
        TFileLock fileLock;
        EXPECT_EQ(fileLock.TryAcquire(fRuntime / name), ERROR_ACCESS_DENIED) << name;
    }
}

// As root the runtime folder may be the one pkexec passed on: the user's.
// A lock folder must be the process's own and closed to others, so the
// runtime folder of another user, or one open to others, is not used.
// Checked for the user nobody, so that root can plant the folders.
TEST(NamedLockRuntimeFolderTest, OnlyAPrivateRuntimeFolderOfTheProcessesOwnUserIsUsed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for the user nobody";
    // Its end removes nobody's fallback folder, which the case open to others makes.
    const test::MachineWideTestLock machineWide("brenhavel-" + std::to_string(test::kNobodyId));
    test::TempFolder temp;
    test::SetMode(temp.Path(), 0755);
    struct Case {
        const char* Name;
        unsigned Owner;
        unsigned Mode;
        bool Used;
    } cases[] = {
        {"the user's own", test::kNobodyId, 0700, true},
        {"another user's", 0, 0755, false},
        {"open to others", test::kNobodyId, 0777, false},
    };
    for (const Case& c : cases) {
        const std::string runtime = temp.MakeFolder(c.Name);
        ASSERT_EQ(::chown(runtime.c_str(), c.Owner, c.Owner), 0);
        test::SetMode(runtime, c.Mode);
        test::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        const int used = test::RunAsNobody([&runtime] {
            TNamedLock lock;
            lock.Acquire("probe", 0);
            return GetNamedLockFolder() == runtime ? 1 : 0;
        });
        EXPECT_EQ(used, c.Used ? 1 : 0) << c.Name;
        EXPECT_EQ(FileExists(runtime + "/probe"), c.Used) << c.Name;
    }
    std::error_code ignored;
    std::filesystem::remove_all("/tmp/brenhavel-" + std::to_string(test::kNobodyId), ignored);
}

// Without XDG_RUNTIME_DIR the folder is /tmp/brenhavel-UID. Checked for a
// user id that no other test runs as, whose folder nothing else uses or
// removes while the tests run side by side, so root can plant the cases.
TEST(NamedLockFallbackTest, TheFallbackFolderMustBeThePrivateFolderOfTheUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for another user";
    namespace fs = std::filesystem;
    constexpr unsigned kUser = 65533;
    const std::string folder = "/tmp/brenhavel-" + std::to_string(kUser);
    const test::MachineWideTestLock machineWide(folder.substr(5));
    test::ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    struct Case {
        const char* Name;
        std::function<void()> Plant;
        bool Usable;
    } cases[] = {
        {"missing", [] {}, true},
        {"a link", [&] { fs::create_symlink("/tmp", folder); }, false},
        {"open to others",
         [&] {
             fs::create_directory(folder);
             ::chown(folder.c_str(), kUser, kUser);
             ::chmod(folder.c_str(), 0755);
         },
         false},
        {"another user's",
         [&] {
             fs::create_directory(folder, "/tmp");
             ::chmod(folder.c_str(), 0700);
         },
         false},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        c.Plant();
        const int result = test::RunAsUser(kUser, [] {
            TNamedLock lock;
            const bool acquired = lock.Acquire("probe", 0) == ERROR_SUCCESS;
            return acquired && !GetNamedLockFolder().empty() ? 1 : 0;
        });
        EXPECT_EQ(result, c.Usable ? 1 : 0) << c.Name;
        if (c.Usable) {
            struct stat st {};
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(st.st_uid, kUser);
        }
        fs::remove_all(folder, ignored);
    }
}

// Root's fallback is a folder only root can create: the user nobody making
// /tmp/brenhavel-0 first leaves root's locks working.
TEST(NamedLockFallbackTest, RootsFolderIsOneNoOtherUserCanCreateFirst) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    namespace fs = std::filesystem;
    test::ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    const std::string planted = "/tmp/brenhavel-0";
    const test::MachineWideTestLock machineWide("brenhavel-0");
    std::error_code ignored;
    const bool plantedBefore = fs::exists(fs::symlink_status(planted));
    if (!plantedBefore) {
        ASSERT_EQ(test::RunAsNobody([&] { return ::mkdir(planted.c_str(), 0777) == 0 ? 1 : 0; }), 1);
    }
    TNamedLock lock;
    EXPECT_EQ(lock.Acquire("probe", 0), ERROR_SUCCESS);
    EXPECT_EQ(GetNamedLockFolder(), "/run/brenhavel");
    struct stat st {};
    ASSERT_EQ(::lstat("/run/brenhavel", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);
    lock.ReleaseAndRemove();
    if (!plantedBefore)
        fs::remove_all(planted, ignored);
}

} // namespace
} // namespace bh
