/*
 * Checks the grouping of files by identical content, using real files listed into a tree.
 * GroupIdenticalFiles gets the entries, reads them in chunks and returns groups of those that
 * match, while files that differ or can't be read drop out. Its optional callback is asked during
 * the work and can cancel it, and its counters show how much was read. Two tests run the grouping
 * in a forked child with few file descriptors, where the exit code carries the result back.
 */
#include "scan/disk_tree_fixture.h"
#include "scan/identical_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

using TGroups = std::vector<std::vector<TIndexedFile*>>;

class IdenticalFilesTest : public test::DiskTreeTest {};

TEST_F(IdenticalFilesTest, FilesAreReadOnlyUpToTheirFirstDifferingChunk) {
    const std::string content(6 * 1048576 + 1, 'a');
    std::string differs = content;
    // Chunks count from 0, so this is the sixth. B matches the others for five chunks and is given
    // up at this one, without its last byte being read.
    differs[5 * 1048576 + 10] = 'b'; // in chunk 5
    Write("A", content);
    Write("B", differs);
    Write("C", content);
    List();
    auto files = Entries({"A", "B", "C"});
    TChunkReadCounters counters;
    int32_t skipped = -1;
    TGroups groups = GroupIdenticalFiles(files, skipped, {}, &counters);
    EXPECT_EQ(groups, TGroups({{files[0], files[2]}}));
    EXPECT_EQ(skipped, 0);
    // A and C whole (7 chunks each), B up to chunk 5.
    EXPECT_EQ(counters.ChunksRead.load(), 7 + 7 + 6);
    // One open per file: going on to later chunks didn't open them again.
    EXPECT_EQ(counters.FilesOpened.load(), 3);
}

TEST_F(IdenticalFilesTest, EmptyFilesAreIdenticalWithoutAnyRead) {
    Write("e1", "");
    Write("e2", "");
    Write("x", "x");
    List();
    // The file that differs stands between the two that match, so grouping can't rest on
    // neighbours.
    auto files = Entries({"e1", "x", "e2"});
    TChunkReadCounters counters;
    int32_t skipped = -1;
    EXPECT_EQ(GroupIdenticalFiles(files, skipped, {}, &counters), TGroups({{files[0], files[2]}}));
    EXPECT_EQ(counters.BytesRead.load(), 1); // only "x"
}

TEST_F(IdenticalFilesTest, UnreadableFilesAreLeftOutAndTheOthersStillGrouped) {
    const std::string content(200000, 'c');
    for (const char* name : {"gone", "X", "Y", "Z"})
        Write(name, content);
    List();
    auto files = Entries({"gone", "X", "Y", "Z"});
    std::filesystem::remove(fDisk / "gone");
    // Z shrinks once the comparison has begun: its second chunk comes up short.
    int calls = 0;
    // The cancellation callback serves as a hook into the running comparison. It returns false, so
    // it cuts the file short on its fifth call without cancelling anything.
    auto shrinkZ = [&] {
        if (++calls == 5) {
            EXPECT_EQ(::truncate((fDisk / "Z").c_str(), 150000), 0);
        }
        return false;
    };
    int32_t skipped = -1;
    EXPECT_EQ(GroupIdenticalFiles(files, skipped, shrinkZ), TGroups({{files[1], files[2]}}));
    // Further calls show that the work went on after the truncation, so Z was really lost midway
    // and X and Y were still finished.
    EXPECT_GT(calls, 5);
    EXPECT_EQ(skipped, 0); // neither was offline
}

TEST_F(IdenticalFilesTest, CancellationAborts) {
    Write("a", "same");
    Write("b", "same");
    List();
    auto files = Entries({"a", "b"});
    int32_t skipped = 0;
    int calls = 0;
    // Cancels at the first, second, third and fourth question in turn. Even two tiny files must
    // therefore ask at least four times, or the last round would not throw.
    for (int cancelAt = 1; cancelAt <= 4; ++cancelAt) {
        calls = 0;
        EXPECT_THROW(GroupIdenticalFiles(files, skipped, [&] { return ++calls >= cancelAt; }), EAbort);
    }
}

// Runs body in a forked child whose soft limit of open descriptors is
// `limit`; returns the child's exit code, or -1.
int RunWithDescriptorLimit(rlim_t limit, const std::function<int()>& body) {
    pid_t pid = ::fork();
    // The child has a copy of the parent's memory, so body can use entries listed before the fork.
    // It leaves through _exit, which runs none of the parent's cleanup; 100 means that the limit
    // could not be set.
    if (pid == 0) {
        struct rlimit rl {};
        ::getrlimit(RLIMIT_NOFILE, &rl);
        rl.rlim_cur = limit;
        ::_exit(::setrlimit(RLIMIT_NOFILE, &rl) == 0 ? body() : 100);
    }
    int status = 0;
    // A child ended by a signal has no exit code and counts as a failure too.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(IdenticalFilesTest, AGroupLargerThanTheDescriptorLimitIsFoundWhole) {
    // Two chunks each, so every file is read again after its first chunk.
    const std::string content(140000, 'd');
    const int count = 150;
    for (int i = 0; i < count; ++i)
        Write("f" + std::to_string(i), content);
    // Of the same size as the others, so reading is needed to tell it apart.
    Write("other", std::string(140000, 'e'));
    List();
    std::vector<TIndexedFile*> files;
    for (int i = 0; i < count; ++i)
        files.push_back(Entry("f" + std::to_string(i)));
    files.push_back(Entry("other"));
    // 151 files against a limit of 40 descriptors: they can't all be open at once. A failed check
    // in the child would not reach the parent, so 1 stands for a wrong number of groups and 2 for
    // wrong members.
    const int result = RunWithDescriptorLimit(40, [&] {
        int32_t skipped = 0;
        TGroups groups = GroupIdenticalFiles(files, skipped, {});
        if (groups.size() != 1)
            return 1;
        return groups[0] == std::vector<TIndexedFile*>(files.begin(), files.begin() + count) ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(IdenticalFilesTest, FilesWaitForDescriptorsThatOthersHoldForAMoment) {
    const std::string content(1000, 'w');
    Write("a", content);
    Write("b", content);
    List();
    std::vector<TIndexedFile*> files = {Entry("a"), Entry("b")};
    const int result = RunWithDescriptorLimit(64, [&] {
        // One comparison first: the sanitizers check an unknown object type
        // through a pipe, which they could not make once descriptors run out.
        int32_t warmUpSkipped = 0;
        if (GroupIdenticalFiles(files, warmUpSkipped, {}).size() != 1)
            return 3;
        // Someone else holds every free descriptor and gives them back shortly.
        std::vector<int> held;
        std::atomic<bool> exhausted{false};
        // Started while descriptors are still free. It touches held only after exhausted is set,
        // when the main thread has finished filling it, so the two don't race.
        std::thread giver([&] {
            while (!exhausted.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (int fd : held)
                ::close(fd);
        });
        // Opens until the system refuses, which leaves the grouping without a single free
        // descriptor at its start.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held.push_back(fd);
        exhausted = true;
        int32_t skipped = 0;
        TGroups groups = GroupIdenticalFiles(files, skipped, {});
        giver.join();
        if (held.empty() || groups.size() != 1)
            return 1;
        // The order within the group is left open here, as it may depend on which file got a
        // descriptor first.
        return std::is_permutation(groups[0].begin(), groups[0].end(), files.begin(), files.end()) ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace bh
