/*
 * Tests the change store and the directory watcher that feeds from it. The store numbers changes
 * and merges repeats until they are taken. The watcher hands what has gathered to its handler on
 * the UI thread, one batch per timer tick. The fixture records each delivery with its sequence,
 * tick count and thread, and the tests run the loop until an expected change has arrived. Real
 * files in temporary folders cause the changes, so timing matters in the choice of intervals.
 */
#include "foundation/file_system_watcher.h"
#include "platform/debug_output.h"
#include "support/plain_ui_loop_test.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace bh {
namespace {

namespace fs = std::filesystem;

// An upper limit and not a delay: the waits end as soon as their condition holds, so a generous
// value costs time only in a failing test.
constexpr uint32_t kPatienceMs = 10000;

struct TChange {
    TFileSystemChangeKind Kind;
    std::string Name;
    // Empty for everything but renames. The default lets the other kinds be written with two
    // values, and the defaulted equality compares this field too.
    std::string NewName = {};
    friend bool operator==(const TChange&, const TChange&) = default;
};

std::ostream& operator<<(std::ostream& out, const TChange& c) {
    return out << c.Kind << " " << c.Name << (c.NewName.empty() ? "" : " -> " + c.NewName);
}

// A repeat has the same kind, name and new name. The earlier record goes and the change takes its
// place at the end: create, delete, create of /f leaves delete, create. Had the first place been
// kept, the list would end with a delete although the file exists.
TEST(FileSystemChangeStoreTest, RepeatsMergeIntoTheirLastOccurrenceAndKindsStaySeparate) {
    const struct {
        const char* Name;
        std::vector<TChange> Added;
        std::vector<TChange> Delivered;
    } cases[] = {
        {"create then modify", {{fcCreate, "/f"}, {fcModify, "/f"}}, {{fcCreate, "/f"}, {fcModify, "/f"}}},
        {"create, delete, create",
         {{fcCreate, "/f"}, {fcDelete, "/f"}, {fcCreate, "/f"}},
         {{fcDelete, "/f"}, {fcCreate, "/f"}}},
        {"rename there and back",
         {{fcRename, "/a", "/b"}, {fcRename, "/b", "/a"}},
         {{fcRename, "/a", "/b"}, {fcRename, "/b", "/a"}}},
        {"names compare exactly",
         {{fcModify, "/F"}, {fcModify, "/f"}, {fcModify, "/F"}},
         {{fcModify, "/f"}, {fcModify, "/F"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileSystemChangeStore store;
        for (const TChange& change : c.Added)
            store.AddChange(change.Kind, change.Name, change.NewName);
        std::vector<TChange> delivered;
        for (const TFileSystemChangeRecord& record : store.TakeChanges())
            delivered.push_back({record.ChangeKind, record.FileName, record.NewFileName});
        EXPECT_EQ(delivered, c.Delivered);
        // Taking empties the store, so no change is handed out twice.
        EXPECT_TRUE(store.TakeChanges().empty());
    }
}

TEST(FileSystemChangeStoreTest, AMergedRecordCarriesTheTimeAndSequenceOfItsLastOccurrence) {
    TFileSystemChangeStore store;
    TDateTime before = NowLocal();
    // Fifty identical changes leave one record numbered 50, because every added change uses up a
    // number, merged or not. The next one is therefore 51, even after a take.
    for (int i = 0; i < 50; ++i)
        store.AddChange(fcModify, "/f");
    std::vector<TFileSystemChangeRecord> records = store.TakeChanges();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Sequence, 50);
    EXPECT_GE(records[0].TimeStamp, before);
    EXPECT_LE(records[0].TimeStamp, NowLocal());
    // Numbering goes on across takes.
    store.AddChange(fcCreate, "/g");
    EXPECT_EQ(store.TakeChanges().at(0).Sequence, 51);
}

class FileSystemWatcherTest : public test::PlainUiLoopTest {
protected:
    struct TDelivery {
        TChange Change;
        int64_t Sequence;
        uint64_t Tick; // GetTickCount64 when handed over
        bool OnUiThread;
    };

    test::TempFolder fDir;
    std::vector<TDelivery> fDelivered;

    // The handler writes into the fixture, which outlives the watchers since these are local to
    // the test bodies.
    void Record(TFileSystemWatcher& watcher) {
        watcher.SetOnFileSystemChange([this](TFileSystemWatcher&, const TFileSystemChangeRecord& r) {
            fDelivered.push_back({{r.ChangeKind, r.FileName, r.NewFileName},
                                  r.Sequence,
                                  GetTickCount64(),
                                  fLoop->IsUiThread()});
        });
    }
    bool Delivered(const TChange& change) const {
        for (const TDelivery& d : fDelivered)
            if (d.Change == change)
                return true;
        return false;
    }
    bool WaitFor(const TChange& change) {
        // Runs the loop while waiting, because deliveries come from its timer and a plain sleep
        // would receive nothing.
        return fLoop->RunUntil([&] { return Delivered(change); }, kPatienceMs);
    }
};

TEST_F(FileSystemWatcherTest, DeliversMergedChangesOnTheUiThreadInBatchesPerTick) {
    fDir.MakeFolder("sub");
    fDir.MakeFolder("other");
    TFileSystemWatcher watcher(fDir.Path());
    EXPECT_EQ(watcher.GetInterval(), 1000u);
    // Must stay well above the 50 ms that tell batches apart further down, or neighbouring batches
    // would be taken for one.
    watcher.SetInterval(200);
    EXPECT_EQ(watcher.GetInterval(), 200u);
    watcher.SetWatchSubtree(true);
    Record(watcher);
    ASSERT_TRUE(watcher.TryStart());
    // The watcher adds a trailing slash to the path it was given.
    EXPECT_EQ(watcher.GetPath(), fDir.Path() + "/");

    // The rename leads from one subfolder to another, so both halves must be joined into one
    // fcRename that carries both names.
    std::string f = fDir / "sub/f", g = fDir / "other/g", h = fDir / "h";
    {
        std::ofstream out(f);
        // Each byte is flushed by itself, which makes up to fifty modifications that have to merge
        // within a batch.
        for (int i = 0; i < 50; ++i)
            out << 'x' << std::flush;
    }
    fs::rename(f, g);
    fDir.WriteFile("h", "");
    fs::remove(h);
    // The deletion of h is the last change made, so the earlier ones are expected to be there once
    // it has arrived.
    ASSERT_TRUE(WaitFor({fcDelete, h}));

    for (const TChange& expected :
         {TChange{fcCreate, f}, TChange{fcModify, f}, TChange{fcRename, f, g}, TChange{fcCreate, h}})
        EXPECT_TRUE(Delivered(expected)) << expected;
    // A batch is handed over at once; batches lie an interval apart. Within a
    // batch every change is there once, in the order of the sequence.
    std::set<std::tuple<int, std::string, std::string>> inBatch;
    // Batches are told apart by time alone: a gap of 50 ms or more to the previous delivery starts
    // a new one. The same change may come again in a later batch, so the set is cleared there.
    for (size_t i = 0; i < fDelivered.size(); ++i) {
        const TDelivery& d = fDelivered[i];
        EXPECT_TRUE(d.OnUiThread);
        bool sameBatch = i > 0 && d.Tick - fDelivered[i - 1].Tick < 50;
        if (!sameBatch)
            inBatch.clear();
        else
            EXPECT_GT(d.Sequence, fDelivered[i - 1].Sequence);
        // The insertion reports false when the batch already held this kind and pair of names.
        EXPECT_TRUE(inBatch.insert({d.Change.Kind, d.Change.Name, d.Change.NewName}).second) << d.Change;
    }
}

TEST_F(FileSystemWatcherTest, TicksWithoutChangesCallNoHandler) {
    TFileSystemWatcher watcher(fDir.Path());
    watcher.SetInterval(5);
    Record(watcher);
    ASSERT_TRUE(watcher.TryStart());
    // Sixty milliseconds leave room for several ticks of 5 ms, none of which may call the handler
    // with nothing to tell.
    fLoop->RunFor(60);
    EXPECT_TRUE(fDelivered.empty());
}

TEST_F(FileSystemWatcherTest, AFailedStartLeavesTheWatcherInactiveAndUsable) {
    TFileSystemWatcher watcher(fDir / "missing");
    // The two ways to start differ in how they fail: TryStart returns false and keeps the error
    // code, while SetActive throws.
    EXPECT_FALSE(watcher.TryStart());
    EXPECT_EQ(watcher.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_THROW(watcher.SetActive(true), EDirectoryMonitorError);
    EXPECT_FALSE(watcher.GetActive());

    // The same object gets a valid path and must work now, so a failed start may leave nothing
    // behind that blocks the next.
    watcher.SetPath(fDir.Path());
    watcher.SetInterval(10);
    Record(watcher);
    watcher.SetActive(true);
    fDir.WriteFile("now", "");
    EXPECT_TRUE(WaitFor({fcCreate, fDir / "now"}));
    watcher.SetActive(false);
    EXPECT_FALSE(watcher.GetActive());
}

TEST_F(FileSystemWatcherTest, AHandlerThatRaisesIsLoggedAndTheRestOfTheBatchStillArrives) {
    TFileSystemWatcher watcher(fDir.Path());
    // Long enough for the five files to gather in one batch as a rule, so that a throw from the
    // first call has others behind it to lose.
    watcher.SetInterval(200);
    int calls = 0;
    watcher.SetOnFileSystemChange([&](TFileSystemWatcher&, const TFileSystemChangeRecord& r) {
        ++calls;
        throw EInOutError("cannot show " + r.FileName);
    });
    ASSERT_TRUE(watcher.TryStart());
    for (const char* name : {"1", "2", "3", "4", "5"})
        fDir.WriteFile(name, "");
    // Five calls are reached only if an exception ends neither the batch nor the timer.
    EXPECT_TRUE(fLoop->RunUntil([&] { return calls == 5; }, kPatienceMs));
    std::string log = Log();
    for (const char* name : {"1", "2", "3", "4", "5"})
        EXPECT_NE(log.find("[FileSystemWatcher] EInOutError: cannot show " + (fDir / name) + "\r\n"),
                  std::string::npos)
            << log;
}

TEST_F(FileSystemWatcherTest, DebugOutputNamesEveryChangeOnlyWhenAskedFor) {
    const struct {
        std::optional<std::string> Setting;
        bool Written;
    } cases[] = {{std::nullopt, false}, {"0", false}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setting.value_or("unset"));
        test::TempFolder dir;
        // Set before the watcher is made and restored at the end of each round, so the cases do
        // not affect one another.
        test::ScopedEnv env(kDebugOutputVariable, c.Setting);
        fDelivered.clear();
        // The capture encloses the whole life of the watcher, which is destroyed before the text
        // is read, so late output is included.
        testing::internal::CaptureStderr();
        {
            TFileSystemWatcher watcher(dir.Path());
            watcher.SetInterval(10);
            Record(watcher);
            ASSERT_TRUE(watcher.TryStart());
            dir.WriteFile("a", "");
            std::ofstream(dir / "a", std::ios::app) << "x";
            fs::rename(dir / "a", dir / "b");
            fs::remove(dir / "b");
            EXPECT_TRUE(WaitFor({fcDelete, dir / "b"}));
        }
        std::string output = testing::internal::GetCapturedStderr();
        if (!c.Written) {
            EXPECT_EQ(output, "");
            continue;
        }
        for (const std::string& line :
             {"fcCreate: " + (dir / "a"), "fcModify: " + (dir / "a"),
              "fcRename: " + (dir / "a") + " to " + (dir / "b"), "fcDelete: " + (dir / "b")})
            EXPECT_NE(output.find(line + "\n"), std::string::npos) << line << "\n" << output;
    }
}

TEST_F(FileSystemWatcherTest, DestroyingAnActiveWatcherWhileChangesKeepArrivingIsSafe) {
    auto watcher = std::make_unique<TFileSystemWatcher>(fDir.Path());
    watcher->SetInterval(5);
    std::atomic<int> calls{0};
    watcher->SetOnFileSystemChange([&](TFileSystemWatcher&, const TFileSystemChangeRecord&) { ++calls; });
    ASSERT_TRUE(watcher->TryStart());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The names repeat after a hundred files, which keeps the folder small however long the
        // writer runs.
        for (int i = 0; !stop.load(); ++i)
            fDir.WriteFile("f" + std::to_string(i % 100), "x");
    });
    // An expectation and not an assertion: returning early here would destroy a thread that has
    // not been joined and end the whole process.
    EXPECT_TRUE(fLoop->RunUntil([&] { return calls.load() > 20; }, kPatienceMs));
    watcher.reset();
    int atDestruction = calls.load();
    // The writer is still busy during these 50 ms, ten intervals of the former timer, so a call
    // that outlived the watcher would show up in the count.
    fLoop->RunFor(50);
    stop.store(true);
    writer.join();
    EXPECT_EQ(calls.load(), atDestruction);
    EXPECT_EQ(fLoop->GetTimerCount(), 0u);
}

} // namespace
} // namespace bh
