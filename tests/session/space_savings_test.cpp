#include "session/space_savings.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

TEST(SpaceSavings, EachVolumeCreditsAtMostItsIncreaseOfFreeSpace) {
    std::map<std::string, int64_t> now{{"/", 1000}, {"/data", 5000}, {"/media/usb", 700}};
    auto read = [&](const std::string& path) -> std::optional<int64_t> {
        auto found = now.find(path);
        return found == now.end() ? std::nullopt : std::optional<int64_t>(found->second);
    };
    const std::vector<TSpaceSavingsVolumeState> before{{"/", 900}, {"/data", 1000}, {"/media/usb", 800}};
    // "/" gains 100 for 300 of candidates, "/data" 4000 for 250 (the inner
    // root wins over "/"), the stick lost space: nothing.
    const std::vector<TSpaceSavingsCandidate> candidates{
        CreateSpaceSavingsCandidate("/home/a/", 300), CreateSpaceSavingsCandidate("/data/x", 200),
        CreateSpaceSavingsCandidate("/data", 50), CreateSpaceSavingsCandidate("/media/usb/y", 10),
        CreateSpaceSavingsCandidate("/data2/z", -5)};
    EXPECT_EQ(ComputeSpaceSavings(candidates, before, read), 100 + 250);
    EXPECT_EQ(ComputeSpaceSavings({}, before, read), 0);
    EXPECT_EQ(ComputeSpaceSavings(candidates, {}, read), 0);
}

TEST(SpaceSavings, SizesSumWithoutOverflow) {
    static constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    auto read = [](const std::string&) -> std::optional<int64_t> { return kMax; };
    EXPECT_EQ(ComputeSpaceSavings({{"/a", kMax}, {"/b", kMax}}, {{"/", 0}}, read), kMax);
}

std::vector<std::string> Described(std::vector<TSpaceSavingsCandidate> candidates) {
    std::vector<std::string> out;
    for (const TSpaceSavingsCandidate& candidate : candidates)
        out.push_back(candidate.Path + "=" + std::to_string(candidate.AllocatedSize));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SpaceSavings, CollapsingKeepsTheOutermostCandidateWithTheSizeGivenLast) {
    struct Case {
        std::vector<TSpaceSavingsCandidate> Candidates;
        std::vector<std::string> Expected;
    } cases[] = {
        // Nested: only the folder counts.
        {{{"/tmp/x", 500}, {"/tmp/x/a.log", 20}, {"/tmp/x/sub/b", 5}}, {"/tmp/x=500"}},
        // The same folder twice, with and without "/": once, the size given last.
        {{{"/tmp/x/", 10}, {"/tmp/x", 30}}, {"/tmp/x=30"}},
        // Names differ by case on Linux trees; "/data2" is not inside "/data".
        {{{"/tmp/X", 1}, {"/tmp/x", 2}, {"/data", 3}, {"/data2", 4}},
         {"/data2=4", "/data=3", "/tmp/X=1", "/tmp/x=2"}},
        // Empty paths are dropped, negative sizes become 0; "/" holds everything.
        {{{"", 9}, {"/a", -5}}, {"/a=0"}},
        {{{"/a/b", 1}, {"/", 7}}, {"/=7"}},
        // A candidate whose parent is not one still counts.
        {{{"/a/b/c", 1}, {"/a/x", 2}}, {"/a/b/c=1", "/a/x=2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Described(CollapseSpaceSavingsCandidates(c.Candidates)), c.Expected) << c.Expected.front();
    EXPECT_EQ(Described(CollapseSpaceSavingsCandidates({{"/tmp/X", 1}, {"/tmp/x/a", 2}},
                                                       TNameComparison::CaseInsensitive)),
              std::vector<std::string>{"/tmp/X=1"});
}

// The credit is given on the UI thread once the volumes were read again off it.
class SpaceSavingsTallyTest : public test::PlainUiLoopTest {
protected:
    void Settle(const TSpaceSavingsTally& tally) {
        ASSERT_TRUE(fLoop->RunUntil([&] { return !tally.IsRecording(); }, 60000));
    }
};

TEST_F(SpaceSavingsTallyTest, OnlyCandidatesRemovedWholeAreCredited) {
    // Free space grew by plenty on "/", read off the UI thread.
    std::atomic<bool> readOnUiThread{false};
    auto read = [&readOnUiThread,
                 ui = std::this_thread::get_id()](const std::string&) -> std::optional<int64_t> {
        readOnUiThread = readOnUiThread || std::this_thread::get_id() == ui;
        return 1'000'000;
    };
    std::vector<int64_t> credits;
    TSpaceSavingsTally tally(read, [&](int64_t bytes) { credits.push_back(bytes); });
    const std::vector<TSpaceSavingsVolumeState> before{{"/", 0}};
    const std::vector<TSpaceSavingsCandidate> candidates{{"/c/x", 100}, {"/c/x/inner", 40}, {"/c/y", 7}};
    struct Case {
        std::vector<std::string> Completed;
        int64_t Credit; // 0: none
    } cases[] = {
        {{"/c/x/", "/c/y"}, 107},
        {{"/c/y"}, 7},
        // Inside a candidate folder: not the folder itself.
        {{"/c/x/inner"}, 0},
        {{"/elsewhere", "/C/Y"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        credits.clear();
        tally.RecordForPaths(candidates, c.Completed, before);
        Settle(tally);
        EXPECT_EQ(credits, c.Credit ? std::vector<int64_t>{c.Credit} : std::vector<int64_t>{}) << c.Credit;
    }
    // Record collapses too: the nested candidate is not counted twice.
    credits.clear();
    tally.Record(candidates, before);
    Settle(tally);
    EXPECT_EQ(credits, std::vector<int64_t>{107});
    EXPECT_FALSE(readOnUiThread);
}

// A total known only in all, given to each of its folders on two volumes:
// the credit is at most that total, and at most what the volumes gained.
TEST_F(SpaceSavingsTallyTest, ACreditBoundInAllIsGivenAtMostOnce) {
    std::atomic<int64_t> gained = 1000;
    auto read = [&gained](const std::string&) -> std::optional<int64_t> { return gained.load(); };
    std::vector<int64_t> credits;
    TSpaceSavingsTally tally(read, [&](int64_t bytes) { credits.push_back(bytes); });
    const std::vector<TSpaceSavingsVolumeState> before{{"/", 0}, {"/media/usb", 0}};
    const std::vector<TSpaceSavingsCandidate> candidates{{"/home/u/Trash", 300},
                                                         {"/media/usb/.Trash-1000", 300}};
    const struct {
        int64_t Gain;
        int64_t Credit;
    } cases[] = {{1000, 300}, {100, 200}};
    for (const auto& c : cases) {
        gained = c.Gain;
        credits.clear();
        tally.Record(candidates, before, 300);
        Settle(tally);
        EXPECT_EQ(credits, std::vector<int64_t>{c.Credit}) << c.Gain;
    }
}

// The real free space of a small file system: the credit is the smaller of
// what the scan said and what the volume gained.
TEST_F(SpaceSavingsTallyTest, ALoopMountedVolumeCreditsAtMostWhatItGained) {
    test::TempFolder temp;
    const std::string mountPoint = temp.MakeFolder("volume");
    test::ScopedMount mount = test::ScopedMount::LoopImage("ext4", temp / "volume.img", 32, mountPoint);
    if (!mount.Mounted())
        GTEST_SKIP() << "loop mounting is not permitted here";
    constexpr int64_t kFileSize = 4 << 20;
    const std::string file = mountPoint + "/big.bin";
    const std::string data(kFileSize, 'x');
    int64_t credited = 0;
    TSpaceSavingsTally tally(ReadVolumeFreeSpace, [&](int64_t bytes) { credited += bytes; });
    for (int64_t claimed : {int64_t{100} << 20, int64_t{1} << 20}) {
        std::ofstream(file, std::ios::binary) << data;
        ::sync();
        const auto before = tally.CaptureVolumes(std::vector<std::string>{file});
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(before[0].VolumePath, mountPoint);
        ASSERT_TRUE(std::filesystem::remove(file));
        ::sync();
        credited = 0;
        tally.Record({CreateSpaceSavingsCandidate(file, claimed)}, before);
        Settle(tally);
        if (claimed > kFileSize) {
            // The volume's growth: about the file, never the claim.
            EXPECT_GE(credited, kFileSize - (256 << 10)) << claimed;
            EXPECT_LE(credited, kFileSize + (256 << 10)) << claimed;
        } else {
            EXPECT_EQ(credited, claimed);
        }
    }
}

} // namespace
} // namespace bh
