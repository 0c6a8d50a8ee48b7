/*
 * Tests the lookup that names the programs holding files a deletion could not remove, from the
 * walk over real processes down to the tidying of a single name. Forked children keep files open
 * under a chosen name, so the end-to-end cases meet true descriptors. A lookup runs on a thread of
 * its own and occupies one slot for the whole process, which it keeps even after its caller gave
 * up waiting. Tests that leave a lookup hanging therefore release its event, and the fixture's
 * teardown runs the UI loop until the slot is empty. The collecting step takes its naming function
 * as an argument, so limits, order and failures are tested without processes.
 */
#include "foundation/file_in_use_lookup.h"
#include "foundation/file_operation.h"
#include "foundation/remaining_files.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/sync_event.h"
#include "support/as_nobody.h"
#include "support/file_helpers.h"
#include "support/plain_ui_loop_test.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

// A process that holds files open under a name of its own until it is ended.
class HoldingProcess {
public:
    // Returns only after the child has its files open and its name set, so a lookup started next
    // cannot come too early. The child's one byte through the pipe is the signal.
    HoldingProcess(const std::vector<std::string>& paths, const char* name) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        fPid = ::fork();
        if (fPid == 0) {
            // Only the forking thread exists in the child, and a lock held by another thread would
            // stay locked there, so the child keeps to plain system calls.
            for (const std::string& path : paths)
                ::open(path.c_str(), O_RDONLY);
            ::prctl(PR_SET_NAME, name);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            // The child must not return into the test program. A handled signal ends one pause,
            // hence the loop; the files stay open until the destructor's kill.
            for (;;)
                ::pause();
        }
        // The parent's write end is closed before the read: if the child dies early or the fork
        // failed, the read then meets the end of the pipe instead of blocking forever.
        char byte = 0;
        ::close(ready[1]);
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
    }
    ~HoldingProcess() {
        // When the pipe or the fork failed, fPid is -1, and kill with -1 would signal every
        // process this user may signal. The wait after the kill reaps the child.
        if (fPid > 0) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
    }

private:
    pid_t fPid = -1;
};

// The walk over every process's descriptors can take seconds on a busy
// machine; tests of what it finds, not of its bound, give it this long.
constexpr uint32_t kAmpleBudgetMs = 120000;
constexpr TRemainingFilesBudget kAmpleBudget{kAmpleBudgetMs, kAmpleBudgetMs};

class FileInUseLookupTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;

    void TearDown() override {
        // The next test starts with an empty slot.
        EXPECT_TRUE(fLoop->RunUntil([] { return !IsFileInUseLookupActive(); }, 5000));
    }

    std::vector<TDirectDeleteFailure> Failures(const std::vector<std::string>& paths) {
        std::vector<TDirectDeleteFailure> failures;
        for (const std::string& path : paths)
            failures.push_back({path, ERROR_SHARING_VIOLATION});
        return failures;
    }
};

TEST_F(FileInUseLookupTest, AProcessHoldingManyFilesIsNamedOnceWithSingleBlanks) {
    std::vector<std::string> held;
    for (int i = 0; i < 10; ++i)
        held.push_back(fTemp.WriteFile("held" + std::to_string(i), "x"));
    std::string free = fTemp.WriteFile("free", "x");
    // Linux keeps 15 bytes of a process name. This one has 13, so its line break and outer blanks
    // reach the lookup uncut.
    HoldingProcess holder(held, " hold\r\n  app ");
    std::vector<TDirectDeleteFailure> failures = Failures(held);
    // A file that nobody holds comes first: it adds no name and does not end the search.
    failures.insert(failures.begin(), {free, ERROR_SHARING_VIOLATION});
    std::vector<std::string> names = GetFileInUseApplicationsBounded(failures, {}, {}, kAmpleBudgetMs);
    EXPECT_EQ(names, std::vector<std::string>{"hold app"});
    // The lookup that finished in time leaves an ended thread: the next look empties the slot.
    EXPECT_FALSE(IsFileOperationActive());
    EXPECT_TRUE(GetFileInUseApplicationsBounded({}, {}).empty());
}

TEST_F(FileInUseLookupTest, RemainingFilesBelowTheRequestedFoldersAreNamed) {
    std::string folder = fTemp.MakeFolder("folder");
    std::string held = fTemp.WriteFile("folder/sub/held", "x");
    fTemp.WriteFile("outside/not-walked", "x");
    test::MakeSymlink(fTemp / "outside", folder + "/link");
    HoldingProcess holder({held}, "editor");
    std::vector<TDirectDeleteFailure> found;
    int32_t examined = 0;
    EXPECT_TRUE(DiscoverRemainingFiles({folder}, {}, found, examined, kAmpleBudgetMs));
    // Three entries lie below the folder: sub, sub/held and link. Following the link would add a
    // fourth.
    EXPECT_EQ(examined, 3);
    ASSERT_EQ(found.size(), 2u); // the link counts as a file; its target is not walked
    for (const TDirectDeleteFailure& f : found)
        EXPECT_EQ(f.ErrorCode, 0u);

    TFileOperationResult result;
    IdentifyApplicationsForRemainingFiles(result, {folder}, {}, kAmpleBudget);
    EXPECT_EQ(result.FileInUseApplications, std::vector<std::string>{"editor"});
    // Nothing remained: nothing is looked up.
    result.FileInUseApplications.clear();
    result.DeletedFiles = {folder};
    IdentifyApplicationsForRemainingFiles(result, {folder}, {}, kAmpleBudget);
    EXPECT_TRUE(result.FileInUseApplications.empty());

    result.DeletedFiles.clear();
    IdentifyApplicationsForRemainingFiles(result, {folder}, [] { return true; });
    EXPECT_TRUE(result.FileInUseApplications.empty());
    EXPECT_NE(Log().find("[FileInUseLookup] Skipped application lookup because remaining-file discovery was "
                         "cancelled or exceeded its time budget."),
              std::string::npos);
}

TEST_F(FileInUseLookupTest, AHangingLookupIsAbandonedAndKeepsTheSlotUntilItEnds) {
    // The lookup thread outlives this call: it shares the event.
    auto release = std::make_shared<TManualResetEvent>();
    auto hanging = [release] {
        // The wait is bounded so that the thread ends by itself even if the test never reaches its
        // release.
        release->WaitFor(10000);
        return std::vector<std::string>{"late"};
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(GetFileInUseApplicationsBounded(Failures({"/a"}), {}, hanging).empty());
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    // The upper bound leaves a busy machine room beyond the 1000 ms limit, yet stays far below the
    // 10 seconds the hanging function would take.
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_NE(Log().find("Application lookup exceeded 1000 ms; cancellation watcher returned $00000000."),
              std::string::npos);

    // A second deletion finishing meanwhile looks up nothing.
    EXPECT_TRUE(IsFileOperationActive());
    // The window's close waits a little for it, then leaves it behind.
    uint64_t now = GetTickCount64();
    // The time is an argument, so the end of the grace is tested without sleeping. Only the close
    // stops waiting then; the slot stays taken.
    EXPECT_TRUE(IsFileInUseLookupHoldingClose(now));
    EXPECT_FALSE(IsFileInUseLookupHoldingClose(now + kFileInUseLookupCloseGraceMs));
    EXPECT_TRUE(IsFileInUseLookupActive());
    // This function would answer at once, so the empty result shows a refusal and not a timeout.
    EXPECT_TRUE(GetFileInUseApplicationsBounded(Failures({"/b"}), {}, [] {
                    return std::vector<std::string>{"never"};
                }).empty());
    EXPECT_NE(Log().find("Skipped application lookup because an earlier lookup is still active."),
              std::string::npos);
    release->SetEvent();
}

TEST_F(FileInUseLookupTest, ACancelledLookupReturnsAtOnce) {
    // The lookup thread outlives this call: it shares the event.
    auto release = std::make_shared<TManualResetEvent>();
    auto hanging = [release] {
        release->WaitFor(10000);
        return std::vector<std::string>{"late"};
    };
    EXPECT_TRUE(GetFileInUseApplicationsBounded(
                    Failures({"/a"}), [] { return true; }, hanging)
                    .empty());
    // The log line tells this case from a timeout, which also returns no names.
    EXPECT_NE(Log().find("Application lookup cancelled; cancellation watcher returned $00000000."),
              std::string::npos);
    release->SetEvent();
}

// The watcher is refused in three states: an empty slot, a slot reserved without a thread, and a
// slot whose thread has ended.
TEST_F(FileInUseLookupTest, AWatcherNeedsARunningLookup) {
    EXPECT_EQ(StartFileInUseCancellationWatcher(), RPC_E_CALL_COMPLETE);
    ASSERT_TRUE(TryReserveFileInUseLookup());
    EXPECT_FALSE(TryReserveFileInUseLookup());
    EXPECT_EQ(StartFileInUseCancellationWatcher(), RPC_E_CALL_COMPLETE);
    TThreadHandlePtr ended = StartDetachedThread([] {});
    // Waiting for the end before handing the thread over makes the third state certain instead of
    // a race.
    ASSERT_TRUE(ended->WaitFor(5000));
    SetFileInUseLookupThread(ended);
    EXPECT_EQ(StartFileInUseCancellationWatcher(), RPC_E_CALL_COMPLETE);
    // An ended thread no longer counts as active, even before the reservation is released.
    EXPECT_FALSE(IsFileInUseLookupActive());
    ReleaseFileInUseLookup();
}

TEST(CollectFileInUseApplicationsTest, DistinctNamesInOrderAtMostThree) {
    std::vector<TDirectDeleteFailure> failures;
    for (const char* path : {"/a", "/b", "/c", "/d", "/e", "/f"})
        failures.push_back({path, 5});
    // /a gives "one", /b has no name and is skipped, /c repeats "one", /d and /e fill the three
    // places, and /f is left out.
    auto names = CollectFileInUseApplications(failures, nullptr, [](const std::string& path) {
        return path == "/a" || path == "/c" ? std::string("one")
               : path == "/b"               ? std::string()
                                            : path.substr(1);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"one", "d", "e"}));

    // A flag already set before the start yields no names, although the function would name every
    // path.
    std::atomic<int32_t> cancelled{1};
    EXPECT_TRUE(CollectFileInUseApplications(failures, &cancelled, [](const std::string&) {
                    return std::string("x");
                }).empty());
    EXPECT_TRUE(CollectFileInUseApplications(failures, nullptr, {}).empty());
}

TEST(CollectFileInUseApplicationsTest, ExaminesAtMostAHundredFailures) {
    std::vector<TDirectDeleteFailure> failures(150, {"/p", 5});
    // Index 120 is the 121st failure, past the limit of 100, so the one path with a name is never
    // asked about. Equal paths and empty answers still count towards the limit.
    failures[120].Path = "/named";
    int asked = 0;
    auto names = CollectFileInUseApplications(failures, nullptr, [&](const std::string& path) {
        ++asked;
        return path == "/named" ? std::string("app") : std::string();
    });
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(asked, 100);
}

TEST_F(FileInUseLookupTest, ANamingFailureIsLoggedAndSkipped) {
    auto names =
        CollectFileInUseApplications({{"/bad", 32}, {"/good", 5}}, nullptr, [](const std::string& path) {
            if (path == "/bad")
                throw EInOutError("boom", 5);
            return std::string("good app");
        });
    EXPECT_EQ(names, std::vector<std::string>{"good app"});
    // The logged 32 is the code of the failed deletion, not the 5 given to the exception.
    EXPECT_NE(Log().find("[FileInUseLookup] Path=\"/bad\"; Error=32; EInOutError: boom"), std::string::npos);
}

TEST(ApplicationNameTest, BlanksAndLineBreaksAreTidied) {
    struct Case {
        const char* Raw;
        const char* Tidy;
    } cases[] = {{"  Word  ", "Word"}, {"a\r\nb", "a b"}, {"a    b\n\nc", "a b c"}, {"\r\n", ""}, {"x", "x"}};
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeApplicationName(c.Raw), c.Tidy) << c.Raw;
}

TEST_F(FileInUseLookupTest, DeletedPathsAreThoseThatNoLongerExist) {
    std::string file = fTemp.WriteFile("file.txt", "f");
    std::string dangling = fTemp / "dangling";
    // The link's target does not exist but the link does, so its path must not be listed as
    // deleted.
    test::MakeSymlink(fTemp / "nothing", dangling);
    std::string hidden = fTemp.WriteFile("private/inner.txt", "i");
    std::vector<std::string> paths{fTemp / "missing",     file,  dangling, fTemp / "file.txt/below",
                                   fTemp / "no/such/dir", hidden};
    // A path below a regular file and one below a missing folder both count as gone, and the
    // result keeps the order of the input.
    EXPECT_EQ(FilterDeletedPaths(paths),
              (std::vector<std::string>{fTemp / "missing", fTemp / "file.txt/below", fTemp / "no/such/dir"}));

    // A path that merely cannot be examined is not gone.
    test::SetMode(fTemp.Path(), 0755);
    // The temp folder is open to others and only this one is closed, so the refusal comes from
    // here. The file's owner could still see it, hence the check as another user.
    test::SetMode(fTemp / "private", 0700);
    int listed = test::RunAsNobody([&] { return static_cast<int>(FilterDeletedPaths({hidden}).size()); });
    EXPECT_EQ(listed, 0);
}

} // namespace
} // namespace bh
