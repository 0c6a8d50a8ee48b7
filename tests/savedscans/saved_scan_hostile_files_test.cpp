// Saved scans made to hurt the one who loads them: keys chosen to gather in
// one slot of the entry table, FIFOs and links where saved scans are read,
// and a sparse file whose counts claim far more than it holds.

#include "platform/exceptions.h"
#include "platform/thread_cpu_time.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "scan/scan_fixture.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

using test::HeaderFields;

// A full artifact of a root folder and `count` files whose keys all map to
// the first slot of a table hashed by multiplying with the golden ratio, as
// anyone can compute who knows that function: key i is i times its inverse.
std::string CrowdedScan(uint64_t count) {
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    uint64_t inverse = kGolden;
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - kGolden * inverse;
    HeaderFields h;
    h.NumFolders = 1;
    h.NumFiles = static_cast<int64_t>(count);
    test::RecordFields root;
    root.Path = h.RootFolder;
    root.Folder = true;
    root.Attributes = 0x10;
    std::string out = test::MakeHeader(h) + test::MakeRecord(h, root);
    for (uint64_t i = 1; i <= count; ++i) {
        const uint64_t key = i * inverse;
        for (int b = 0; b < 8; ++b)
            test::AppendU8(out, static_cast<uint8_t>(key >> (8 * b)));
        test::AppendExtended(out, 0x20, 4); // attributes
        test::AppendExtended(out, 0, 8);    // size
        test::AppendExtended(out, 0, 8);    // allocated size
    }
    return out + test::MakeTrailer({});
}

class SavedScanHostileFilesTest : public test::SavedScanTest {};

TEST_F(SavedScanHostileFilesTest, KeysChosenToShareATableSlotLoadQuickly) {
    const std::string path = Write("crowded.scan", CrowdedScan(80000));
    const int64_t start = ReadThreadCpuTimeMs().value_or(0);
    TSavedScan scan;
    scan.LoadScan(path);
    const int64_t spent = ReadThreadCpuTimeMs().value_or(0) - start;
    EXPECT_EQ(scan.GetEntryCount(), 80001u);
    // Processor time, so that a busy machine does not count.
    EXPECT_LT(spent, 1000) << "ms to load 80,000 entries";
}

TEST_F(SavedScanHostileFilesTest, ALoadStopsBetweenRecordsWhenCancelled) {
    const std::string path = Write("crowded.scan", CrowdedScan(20000));
    int asked = 0;
    try {
        TSavedScan().LoadScan(path, [&asked] { return ++asked == 3; });
        ADD_FAILURE() << "loaded";
    } catch (const EAbort& e) {
        EXPECT_EQ(e.Message(), "Saved scan load cancelled");
    }
    EXPECT_EQ(asked, 3); // the root folder, then the files at 0 and 4096
}

// What a call did within a second: "(done)", the message of its exception,
// or "(waited)" when it still waited then (it is released by opening the
// FIFOs for writing, and then ends).
std::string OutcomeWithinASecond(const std::function<void()>& call, const std::vector<std::string>& fifos) {
    std::packaged_task<std::string()> task([&call] {
        try {
            call();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("(done)");
    });
    std::future<std::string> outcome = task.get_future();
    std::thread thread(std::move(task));
    const bool ended = outcome.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    while (outcome.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        for (const std::string& fifo : fifos)
            if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ::close(fd);
    thread.join();
    return ended ? outcome.get() : "(waited)";
}

// A FIFO never written to, where a saved scan, a delta's base or a header is
// read, fails at once; a link in the base's place is not followed.
TEST_F(SavedScanHostileFilesTest, FifosAndLinksWhereSavedScansAreReadAreRefusedAtOnce) {
    auto root = test::MakeRoot("/scan");
    test::AddFile(test::AddFolder(root.get(), "a"), "x", 123);
    const std::string elsewhere = fData.MakeFolder("elsewhere");
    TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
    const std::string base = elsewhere + "/base.scan";
    TSavedScan::SaveScan(root.get(), base, artifact, {.ForceFullHash = true});
    std::string reason;
    const std::string delta = fFolder / "changes.diff";
    ASSERT_TRUE(
        TSavedScan::TrySaveDelta(root.get(), base, delta, artifact, {.MaximumBaseSizeRatio = 100}, reason))
        << reason;

    const std::string fifo = fFolder / "base.scan";
    const std::string missingBase = "The base scan required by this delta is missing.";
    struct TCase {
        const char* Name;
        std::function<void()> Plant;
        std::function<void()> Call;
        std::string Outcome; // its start
    };
    const TCase cases[] = {
        {"a FIFO loaded", [&] { ::mkfifo(fifo.c_str(), 0600); }, [&] { TSavedScan().LoadScan(fifo); },
         "Cannot open file"},
        {"the header of a FIFO", [&] { ::mkfifo(fifo.c_str(), 0600); }, [&] { TSavedScan::GetHeader(fifo); },
         "Cannot open file"},
        {"the details of a FIFO", [&] { ::mkfifo(fifo.c_str(), 0600); },
         [&] { TSavedScan::GetArtifactDetails(fifo); }, "Cannot open file"},
        {"a FIFO under the base's name", [&] { ::mkfifo(fifo.c_str(), 0600); },
         [&] { TSavedScan().LoadScan(delta); }, missingBase},
        {"a FIFO among the candidates", [&] { ::mkfifo((fFolder / "other.scan").c_str(), 0600); },
         [&] { TSavedScan().LoadScan(delta); }, missingBase},
        {"a link to the base", [&] { ::symlink(base.c_str(), fifo.c_str()); },
         [&] { TSavedScan().LoadScan(delta); }, missingBase},
    };
    for (const TCase& c : cases) {
        ::unlink(fifo.c_str());
        ::unlink((fFolder / "other.scan").c_str());
        c.Plant();
        const std::string outcome = OutcomeWithinASecond(c.Call, {fifo, fFolder / "other.scan"});
        EXPECT_EQ(outcome.rfind(c.Outcome, 0), 0u) << c.Name << ": " << outcome;
    }
}

// The peak resident memory's growth while `body` runs; nothing where the
// peak cannot be reset.
std::optional<int64_t> PeakMemoryGrowthDuring(const std::function<void()>& body) {
    auto statusKb = [](const std::string& field) -> int64_t {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field + ":", 0) == 0)
                return std::stoll(line.substr(field.size() + 1));
        return -1;
    };
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        if (!reset)
            return std::nullopt;
    }
    const int64_t before = statusKb("VmRSS");
    body();
    const int64_t peak = statusKb("VmHWM");
    if (before < 0 || peak < 0)
        return std::nullopt;
    return (peak - before) * 1024;
}

// 256 MiB that take no room on the disk: a header whose counts are as high
// as the size allows, then nothing but zeros, which read as records of the
// key 0 (the second one a duplicate).
TEST_F(SavedScanHostileFilesTest, ASparseFileClaimingMillionsOfEntriesCostsLittleMemory) {
    constexpr int64_t kSize = int64_t{256} << 20;
    HeaderFields h;
    h.NumFolders = 1;
    h.NumFiles = (kSize - 4096) / 11;
    const std::string path = Write("sparse.scan", test::MakeHeader(h));
    ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
    std::string message;
    const std::optional<int64_t> growth = PeakMemoryGrowthDuring([&] {
        try {
            TSavedScan().LoadScan(path);
        } catch (const EStreamError& e) {
            message = e.Message();
        }
    });
    EXPECT_EQ(message, "Duplicate saved-scan file hash");
    if (!growth)
        GTEST_SKIP() << "the peak resident memory cannot be reset here";
    EXPECT_LT(*growth, int64_t{64} << 20) << "bytes more at the peak";
}

} // namespace
} // namespace bh
