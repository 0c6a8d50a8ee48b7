#include "foundation/directory_monitor.h"
#include "platform/inotify.h"
#include "support/plain_ui_loop_test.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bh {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPatienceMs = 10000;
// Longer than a rename's first half waits for its second.
constexpr uint32_t kSettleMs = 100;

// Every event of a monitor as one line: "created /p", "renamed /a -> /b".
class EventRecorder {
public:
    explicit EventRecorder(TDirectoryMonitor& monitor, TPlainUiLoop& loop) : fLoop(loop) {
        monitor.SetOnCreated([this](TDirectoryMonitor&, const std::string& path) { Add("created " + path); });
        monitor.SetOnDeleted([this](TDirectoryMonitor&, const std::string& path) { Add("deleted " + path); });
        monitor.SetOnModified(
            [this](TDirectoryMonitor&, const std::string& path) { Add("modified " + path); });
        monitor.SetOnRenamed([this](TDirectoryMonitor&, const std::string& from, const std::string& to) {
            Add("renamed " + from + " -> " + to);
        });
    }

    std::vector<std::string> Events() const {
        std::lock_guard lock(fLock);
        return fEvents;
    }
    bool Has(const std::string& event) const { return IndexOf(event) >= 0; }
    int IndexOf(const std::string& event) const {
        std::lock_guard lock(fLock);
        for (size_t i = 0; i < fEvents.size(); ++i)
            if (fEvents[i] == event)
                return static_cast<int>(i);
        return -1;
    }
    bool WaitFor(const std::string& event) {
        return fLoop.RunUntil([&] { return Has(event); }, kPatienceMs);
    }
    bool AllOnUiThread() const {
        std::lock_guard lock(fLock);
        return fAllOnUiThread;
    }

private:
    void Add(const std::string& event) {
        std::lock_guard lock(fLock);
        fEvents.push_back(event);
        fAllOnUiThread = fAllOnUiThread && fLoop.IsUiThread();
    }

    TPlainUiLoop& fLoop;
    mutable std::mutex fLock;
    std::vector<std::string> fEvents;
    bool fAllOnUiThread = true;
};

class DirectoryMonitorTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fDir;
    test::TempFolder fOutside;
    TDirectoryMonitor fMonitor;
    EventRecorder fEvents{fMonitor, *fLoop};

    void StartOn(const std::string& path, bool subtree) {
        fMonitor.SetPath(path);
        fMonitor.SetWatchSubtree(subtree);
        ASSERT_TRUE(fMonitor.TryStart()) << fMonitor.GetLastError();
    }
    bool NoEventMentions(const std::string& text) {
        fLoop->RunFor(kSettleMs);
        for (const std::string& event : fEvents.Events())
            if (event.find(text) != std::string::npos)
                return false;
        return true;
    }
};

void Append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

TEST_F(DirectoryMonitorTest, ReportsCreateModifyRenameAndDeleteWithFullPathsOnTheUiThread) {
    fMonitor.SetPath(fDir.Path());
    EXPECT_EQ(fMonitor.GetPath(), fDir.Path() + "/");
    ASSERT_TRUE(fMonitor.TryStart());
    EXPECT_TRUE(fMonitor.GetActive());

    std::string a = fDir / "a.txt", b = fDir / "b.txt";
    fDir.WriteFile("a.txt", "");
    ASSERT_TRUE(fEvents.WaitFor("created " + a));
    Append(a, "more");
    ASSERT_TRUE(fEvents.WaitFor("modified " + a));
    fs::rename(a, b);
    ASSERT_TRUE(fEvents.WaitFor("renamed " + a + " -> " + b));
    fs::remove(b);
    ASSERT_TRUE(fEvents.WaitFor("deleted " + b));

    EXPECT_TRUE(fEvents.AllOnUiThread());
    // The rename came as one event, not as a deletion and a creation.
    EXPECT_FALSE(fEvents.Has("deleted " + a));
    EXPECT_FALSE(fEvents.Has("created " + b));
}

TEST_F(DirectoryMonitorTest, EventsRunOnTheReaderThreadWhenNotAskedForTheUiThread) {
    fMonitor.SetEventsOnMainThreadOnly(false);
    StartOn(fDir.Path(), false);
    fDir.WriteFile("x", "");
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "x")));
    EXPECT_FALSE(fEvents.AllOnUiThread());
}

TEST_F(DirectoryMonitorTest, MovesAcrossTheBoundaryAreDeletionsAndCreations) {
    StartOn(fDir.Path(), false);
    std::string leaving = fDir.WriteFile("leaving", "");
    std::string coming = fOutside.WriteFile("coming", "");
    ASSERT_TRUE(fEvents.WaitFor("created " + leaving));

    fs::rename(leaving, fOutside / "left");
    ASSERT_TRUE(fEvents.WaitFor("deleted " + leaving));
    fs::rename(coming, fDir / "came");
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "came")));
    // A name that leaves and another that comes back in its place keep their order.
    fs::rename(fDir / "came", fOutside / "gone");
    fDir.WriteFile("came", "");
    ASSERT_TRUE(fEvents.WaitFor("deleted " + (fDir / "came")));
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "came")));
    std::vector<std::string> events = fEvents.Events();
    EXPECT_EQ(events.back(), "created " + (fDir / "came"));
}

TEST_F(DirectoryMonitorTest, WithoutSubfoldersChangesBelowTheFolderAreNotReported) {
    fDir.MakeFolder("sub");
    StartOn(fDir.Path(), false);
    fDir.WriteFile("sub/inner", "");
    fDir.WriteFile("top", "");
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "top")));
    EXPECT_TRUE(NoEventMentions("inner"));
}

TEST_F(DirectoryMonitorTest, SubtreeWatchFollowsFoldersAsTheyAppearMoveAndGo) {
    fDir.MakeFolder("one/deep");
    fDir.MakeFolder("two");
    StartOn(fDir.Path(), true);

    // A rename across watched subfolders is one event with both full paths.
    std::string from = fDir.WriteFile("one/deep/f", "");
    ASSERT_TRUE(fEvents.WaitFor("created " + from));
    fs::rename(from, fDir / "two/f");
    ASSERT_TRUE(fEvents.WaitFor("renamed " + from + " -> " + (fDir / "two/f")));

    // A new folder is watched at once, and what was made in it before its
    // watch began is reported too.
    fs::create_directories(fDir / "new/a/b");
    std::ofstream(fDir / "new/a/b/early").flush();
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "new")));
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "new/a/b/early")));
    fDir.WriteFile("new/a/b/late", "");
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "new/a/b/late")));

    // A renamed folder's entries carry its new path.
    fs::rename(fDir / "one", fDir / "uno");
    ASSERT_TRUE(fEvents.WaitFor("renamed " + (fDir / "one") + " -> " + (fDir / "uno")));
    fDir.WriteFile("uno/deep/g", "");
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "uno/deep/g")));

    // A folder moved in from outside is watched; one moved out is not.
    fOutside.MakeFolder("visitor");
    fs::rename(fOutside / "visitor", fDir / "visitor");
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "visitor")));
    fDir.WriteFile("visitor/v", "");
    ASSERT_TRUE(fEvents.WaitFor("created " + (fDir / "visitor/v")));
    fs::rename(fDir / "uno", fOutside / "uno");
    ASSERT_TRUE(fEvents.WaitFor("deleted " + (fDir / "uno")));
    fOutside.WriteFile("uno/deep/after-leaving", "");

    // A deleted folder's subtree goes with it.
    fs::remove_all(fDir / "new");
    ASSERT_TRUE(fEvents.WaitFor("deleted " + (fDir / "new")));
    EXPECT_TRUE(NoEventMentions("after-leaving"));
}

TEST_F(DirectoryMonitorTest, SettingTheSameFolderWithOrWithoutTheSeparatorDoesNotRestart) {
    std::string folder = fDir.MakeFolder("watched");
    StartOn(folder + "/", false);
    // A restart would now fail and raise.
    fs::remove(folder);
    EXPECT_NO_THROW(fMonitor.SetPath(folder));
    EXPECT_TRUE(fMonitor.GetActive());
    EXPECT_THROW(fMonitor.SetPath(fDir / "missing"), EDirectoryMonitorError);
}

TEST_F(DirectoryMonitorTest, FailedStartsLeaveTheMonitorInactiveWithTheError) {
    std::string file = fDir.WriteFile("file", "");
    const struct {
        std::string Path;
        DWORD Error;
    } cases[] = {
        {fDir / "missing", ERROR_FILE_NOT_FOUND},
        {file, ERROR_DIRECTORY},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        TDirectoryMonitor monitor;
        monitor.SetPath(c.Path);
        EXPECT_FALSE(monitor.TryStart());
        EXPECT_FALSE(monitor.GetActive());
        EXPECT_EQ(monitor.GetLastError(), c.Error);
        try {
            monitor.SetActive(true);
            ADD_FAILURE() << "no exception";
        } catch (const EDirectoryMonitorError& e) {
            EXPECT_EQ(e.Message(), SysErrorMessage(c.Error));
        }
        EXPECT_FALSE(monitor.GetActive());
    }
}

TEST_F(DirectoryMonitorTest, AHandlerThatRaisesIsLoggedAndLaterEventsStillArrive) {
    fMonitor.SetOnCreated([&](TDirectoryMonitor&, const std::string& path) {
        if (path.ends_with("bad"))
            throw EInOutError("handler failed");
    });
    fMonitor.SetOnDeleted(
        [&](TDirectoryMonitor&, const std::string& path) { throw EInOutError("deleted " + path); });
    StartOn(fDir.Path(), false);
    std::string bad = fDir.WriteFile("bad", "");
    fs::remove(bad);
    fDir.WriteFile("good", "");
    std::string log;
    ASSERT_TRUE(fLoop->RunUntil(
        [&] {
            log = Log();
            return log.find("deleted " + bad) != std::string::npos;
        },
        kPatienceMs));
    EXPECT_NE(log.find("[DirectoryMonitor] EInOutError: handler failed\r\n"), std::string::npos) << log;
    // The modification handler, untouched, still reports.
    Append(fDir / "good", "x");
    EXPECT_TRUE(fEvents.WaitFor("modified " + (fDir / "good")));
}

TEST_F(DirectoryMonitorTest, StopEndsTheWatchEvenWhileAHandlerWaitsForTheUiThread) {
    StartOn(fDir.Path(), false);
    fMonitor.Stop();
    EXPECT_FALSE(fMonitor.GetActive());
    fMonitor.Stop();

    // A monitor that goes with its stop: the stop runs no queued call and
    // waits for no delivery, and the one held reports nothing once it runs.
    auto monitor = std::make_unique<TDirectoryMonitor>();
    auto reported = std::make_shared<std::vector<std::string>>();
    monitor->SetOnCreated(
        [reported](TDirectoryMonitor&, const std::string& path) { reported->push_back(path); });
    monitor->SetPath(fDir.Path());
    ASSERT_TRUE(monitor->TryStart());
    // Not pumping: the reader thread waits in Synchronize for this one.
    fDir.WriteFile("pending", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto ranInside = std::make_shared<bool>(false);
    std::thread([ranInside] { GetUiThread()->Queue([ranInside] { *ranInside = true; }); }).join();
    monitor->Stop();
    monitor.reset();
    EXPECT_FALSE(*ranInside);
    fDir.WriteFile("after", "");
    fLoop->RunFor(kSettleMs);
    EXPECT_TRUE(reported->empty());
    EXPECT_TRUE(fEvents.Events().empty());
}

// The reader thread is held in Synchronize while more events arrive than the
// kernel queues, so the kernel drops events for real.
class DirectoryMonitorOverflowTest : public DirectoryMonitorTest {
protected:
    void SetUp() override {
        fLimit = GetInotifyQueuedEventLimit();
        if (fLimit == 0 || fLimit > (1u << 20))
            GTEST_SKIP() << "queue limit " << fLimit;
    }
    // Call without pumping the loop: the first event holds the reader thread.
    void Overflow() {
        fDir.WriteFile("first", "");
        // Alternate writes to two files, so that the kernel cannot merge them.
        std::ofstream a(fDir / "a"), b(fDir / "b");
        for (uint32_t i = 0; i < fLimit + 8192; ++i)
            (i % 2 ? a : b) << 'x' << std::flush;
    }
    uint32_t fLimit = 0;
};

TEST_F(DirectoryMonitorOverflowTest, LostEventsBecomeAModificationOfTheWatchedFolder) {
    StartOn(fDir.Path(), false);
    Overflow();
    ASSERT_TRUE(fEvents.WaitFor("modified " + fDir.Path()));
    fDir.WriteFile("after", "");
    EXPECT_TRUE(fEvents.WaitFor("created " + (fDir / "after")));
}

TEST_F(DirectoryMonitorOverflowTest, LostEventsInASubtreeWatchFoldersMadeMeanwhile) {
    StartOn(fDir.Path(), true);
    Overflow();
    // Its creation is lost with the rest, but the walk after the loss finds it.
    fDir.MakeFolder("made-meanwhile");
    ASSERT_TRUE(fEvents.WaitFor("modified " + fDir.Path()));
    fDir.WriteFile("made-meanwhile/inner", "");
    EXPECT_TRUE(fEvents.WaitFor("created " + (fDir / "made-meanwhile/inner")));
}

} // namespace
} // namespace bh
