// Publishing through a temporary file, a writer killed midway, and renaming
// saved scans in place.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/process_spawn.h"
#include "savedscans/automatic_snapshot.h"
#include "savedscans/save_scan_run.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "scan/scan_fixture.h"
#include "support/as_nobody.h"
#include "support/file_helpers.h"
#include "support/nobody_process.h"
#include "support/run_tool.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// Exercises how a saved scan reaches its final name: the writer fills a temporary file beside the
// destination, and publishing then puts it in the destination's place. The tests check that a
// refused, interrupted or redirected write leaves existing files as they were, and that renaming a
// scan touches no more than it must. Two of them need a second process: one re-runs this test
// program as a writer to be killed, the other acts as a different user who swaps files while the
// writers work. Files are compared byte by byte, because a readable header alone would not show
// damage elsewhere.
class SavedScanPublicationTest : public test::SavedScanTest {
protected:
    std::string SaveSmallScan(const std::string& path, const std::string& name = {}) {
        auto root = test::MakeRoot("/scan");
        test::AddFile(test::AddFolder(root.get(), "a"), "x", 123);
        TSavedScan::SaveScan(root.get(), path, {.DisplayName = name});
        return path;
    }
};

// Two requests for the same destination must not share a file, so each gets a name of 32
// hexadecimal digits. The destination itself must not appear yet.
TEST_F(SavedScanPublicationTest, TemporaryFilesArePrivateAndUnique) {
    const std::string destination = fFolder / "result.scan";
    const auto first = TSavedScan::CreatePublicationTempFile(destination);
    const auto second = TSavedScan::CreatePublicationTempFile(destination);
    EXPECT_NE(first->GetFileName(), second->GetFileName());
    for (const std::string& temp : {first->GetFileName(), second->GetFileName()}) {
        EXPECT_EQ(ExtractFileDir(temp), fFolder.Path());
        EXPECT_TRUE(std::regex_match(ExtractFileName(temp), std::regex("[0-9A-F]{32}\\.tmp"))) << temp;
        // lstat reports on the name itself and does not follow a link. Mode 0600 keeps the
        // unfinished scan from other users, whatever mode the published file has later.
        struct stat st {};
        ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
    }
    EXPECT_FALSE(fs::exists(destination));
    first->Discard();
    EXPECT_FALSE(fs::exists(first->GetFileName()));
    try {
        TSavedScan::CreatePublicationTempFile("");
        ADD_FAILURE();
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "A saved-scan destination is required");
    }
    try {
        TSavedScan::CreatePublicationTempFile(fFolder / "missing/result.scan");
        ADD_FAILURE();
    } catch (const EOSError& e) {
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the rest of the message open.
        EXPECT_EQ(e.Message().rfind("Could not create the temporary saved scan: ", 0), 0u) << e.Message();
    }
}

TEST_F(SavedScanPublicationTest, PublishingReplacesTheDestination) {
    const std::string destination = Write("result.scan", "old");
    auto root = test::MakeRoot("/scan");
    test::AddFile(test::AddFolder(root.get(), "a"), "x", 123);
    const auto temp = TSavedScan::CreatePublicationTempFile(destination);
    TSavedScan::SaveScanToFile(root.get(), *temp, CreateScanArtifactMetadata(), {});
    // Taken before publishing, since the temporary name is gone afterwards. These bytes are the
    // reference for the destination in all the checks below.
    const std::string saved = test::ReadBytes(temp->GetFileName());
    TSavedScan::PublishTemporaryFile(*temp, destination);
    EXPECT_FALSE(fs::exists(temp->GetFileName()));
    EXPECT_EQ(test::ReadBytes(destination), saved);
    temp->Discard(); // nothing once published
    EXPECT_EQ(test::ReadBytes(destination), saved);

    // Another folder: nothing moves.
    const auto elsewhere = TSavedScan::CreatePublicationTempFile(fData / "x.scan");
    try {
        TSavedScan::PublishTemporaryFile(*elsewhere, destination);
        ADD_FAILURE();
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "The temporary saved scan must be in the destination folder");
    }
    // A refused publication does not use up the temporary file; it stays under its own name.
    EXPECT_TRUE(fs::exists(elsewhere->GetFileName()));
    EXPECT_EQ(test::ReadBytes(destination), saved);

    // Its name now leads elsewhere: nothing is published.
    const auto replaced = TSavedScan::CreatePublicationTempFile(destination);
    // The object still stands for the file it created, but the name now belongs to a different
    // one. Publishing by name alone would put the planted bytes in the destination, so the
    // mismatch has to end in ERROR_RETRY.
    fs::remove(replaced->GetFileName());
    Write(ExtractFileName(replaced->GetFileName()), "planted");
    try {
        TSavedScan::PublishTemporaryFile(*replaced, destination);
        ADD_FAILURE();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ERROR_RETRY);
        EXPECT_EQ(e.Message().rfind("Could not save scan: ", 0), 0u) << e.Message();
    }
    EXPECT_EQ(test::ReadBytes(destination), saved);
    // Discarding follows the same rule: it may remove only the file the object created, so the
    // planted one survives.
    replaced->Discard();
    EXPECT_EQ(test::ReadBytes(replaced->GetFileName()), "planted");
}

// Run by the test below in a process of its own: renders a scan of more
// than 1 MiB into a temporary file and stops for good once the file holds
// its first MiB, after saying so in the marker file.
TEST(SavedScanPublicationChild, DISABLED_RendersUntilKilled) {
    const char* destination = std::getenv("BH_TEST_SAVE_DESTINATION");
    const char* marker = std::getenv("BH_TEST_SAVE_MARKER");
    ASSERT_TRUE(destination && marker);
    auto root = test::MakeRoot("/scan");
    // 100 folders of 1,000 files make 100,000 entries, enough that the output is still unfinished
    // when its first MiB has been written.
    for (int f = 0; f < 100; ++f) {
        TIndexedFolder* folder = test::AddFolder(root.get(), "folder" + std::to_string(f));
        for (int i = 0; i < 1000; ++i)
            test::AddFile(folder, "file" + std::to_string(i), 1000000 + i);
    }
    const auto temp = TSavedScan::CreatePublicationTempFile(destination);
    TSaveScanOptions options;
    // The cancellation query serves as a hook into the running save. It answers false whenever it
    // returns, so it does not cancel anything; it only picks the moment to stop, once the tree has
    // no stable reader and the file holds 1,048,576 bytes.
    options.IsCancelled = [&] {
        if (!root->HasStableReader() && temp->GetSize() >= 1048576) {
            // The marker appears whole: the parent reads it as soon as it exists.
            const std::string part = std::string(marker) + ".part";
            std::FILE* file = std::fopen(part.c_str(), "w");
            // The temporary name is unpredictable, so the marker carries it to the parent, which
            // checks that file after the kill.
            std::fputs(temp->GetFileName().c_str(), file);
            std::fclose(file);
            std::rename(part.c_str(), marker);
            // Sleeping without end keeps the stack from unwinding, so no cleanup code runs and
            // only the kill ends the process.
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
        return false;
    };
    // Should the hook never stop the save, the scan is published and the process ends without a
    // marker, which the parent reports as a failure.
    TSavedScan::SaveScanToFile(root.get(), *temp, CreateScanArtifactMetadata(), options);
    TSavedScan::PublishTemporaryFile(*temp, destination);
}

TEST_F(SavedScanPublicationTest, AWriterKilledMidwayLeavesTheDestinationAsItWas) {
    const std::string destination = SaveSmallScan(fFolder / "result.scan", "before");
    const std::string before = test::ReadBytes(destination);
    const std::string marker = fFolder / "marker";
    // Both variables must be set before the process starts, because the child reads them from the
    // environment it inherits.
    test::ScopedEnv env1("BH_TEST_SAVE_DESTINATION", destination);
    test::ScopedEnv env2("BH_TEST_SAVE_MARKER", marker);
    int pid = 0;
    // /proc/self/exe is this very test program. The filter selects the single child test, and the
    // extra flag is needed because that test is disabled.
    ASSERT_EQ(StartProcess({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                            "--gtest_filter=SavedScanPublicationChild.DISABLED_RendersUntilKilled"},
                           {.NewSession = false, .OutputFile = fFolder / "child.log"}, pid),
              ERROR_SUCCESS);
    // Waits for the child's word, not for a time: a busy machine only makes it later.
    for (int i = 0; i < 6000 && !fs::exists(marker) && !TryGetProcessExitCode(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait ends after 6,000 rounds of 20 ms, about two minutes, or earlier if the child exits.
    // Either way a missing marker stops the test here and shows the child's output.
    ASSERT_TRUE(fs::exists(marker)) << test::ReadBytes(fFolder / "child.log");
    ::kill(pid, SIGKILL);
    // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137. Waiting also
    // ensures the child is gone before its files are examined.
    EXPECT_EQ(WaitForProcessExit(pid), 128 + SIGKILL);

    EXPECT_EQ(test::ReadBytes(destination), before);
    EXPECT_EQ(TSavedScan::GetHeader(destination).DisplayName, "before");
    const std::string temp = test::ReadBytes(marker);
    EXPECT_EQ(ExtractFileDir(temp), fFolder.Path());
    // Exactly 1 MiB shows that the child was caught between its first write and the next, so the
    // unchanged destination was not just a save that had yet to begin.
    EXPECT_EQ(GetFileSizeFromPath(temp), 1048576); // cut off midway
}

TEST_F(SavedScanPublicationTest, RenamingChangesOnlyTheNameField) {
    const std::string path = SaveSmallScan(fFolder / "named.scan", "old name");
    const std::string before = test::ReadBytes(path);
    // The name is longer than the field can take; 255 of the 300 characters are kept, as the
    // header check below shows.
    TSavedScan::SetDisplayName(path, std::string(300, 'N'));
    const std::string after = test::ReadBytes(path);
    ASSERT_EQ(after.size(), before.size());
    // The name field covers bytes 16 to 527, 512 in all. Every byte outside it must match, and the
    // size check above makes indexing both strings with i valid.
    for (size_t i = 0; i < after.size(); ++i) {
        if (i < 16 || i >= 528) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_NE(after.substr(16, 512), before.substr(16, 512));
    EXPECT_EQ(TSavedScan::GetHeader(path).DisplayName, std::string(255, 'N'));

    // Version 4 already has a name field and can be renamed, whereas version 2 is refused with a
    // message of its own. Version 3 lies between the two and is upgraded, as a later test shows.
    test::HeaderFields v4;
    v4.Version = 4;
    const std::string old4 = Write("v4.scan", test::MakeFullFile(v4, {}, {}));
    TSavedScan::SetDisplayName(old4, "Vier");
    EXPECT_EQ(TSavedScan::GetHeader(old4).DisplayName, "Vier");

    test::HeaderFields v2;
    v2.Version = 2;
    const std::string old2 = Write("v2.scan", test::MakeFullFile(v2, {}, {}));
    try {
        TSavedScan::SetDisplayName(old2, "x");
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "This saved scan does not support editable names.");
    }
    EXPECT_THROW(TSavedScan::SetDisplayName(fFolder / "missing.scan", "x"), EStreamError);
}

TEST_F(SavedScanPublicationTest, ARenameThatCannotBeWrittenIsReported) {
    const std::string path = SaveSmallScan(fFolder / "fixed.scan", "kept");
    const std::string before = test::ReadBytes(path);
    // The immutable flag stops even root from writing, which plain permissions would not. Setting
    // it needs privileges and a file system that supports it, hence the skip.
    if (test::RunTool({"chattr", "+i", path}).ExitCode != 0)
        GTEST_SKIP() << "no immutable files here";
    try {
        TSavedScan::SetDisplayName(path, "lost");
        ADD_FAILURE();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message().rfind("Could not update the saved scan: ", 0), 0u) << e.Message();
    }
    // An immutable file cannot be deleted either, so the flag must come off before the test folder
    // is cleaned up. ADD_FAILURE does not leave the test, so this also runs after a failed check.
    test::RunTool({"chattr", "-i", path});
    EXPECT_EQ(test::ReadBytes(path), before);
}

TEST_F(SavedScanPublicationTest, AVersion3FileIsUpgradedInPlace) {
    test::HeaderFields v3;
    v3.Version = 3;
    v3.RootFolder = "/data";
    test::RecordFields root;
    root.Path = "/data";
    root.Folder = true;
    root.Attributes = 0x10;
    // The root's sums repeat the size 5 and allocation 4096 of its only file, so the two records
    // agree.
    root.Sums[0] = 5;
    root.Sums[4] = 4096;
    test::RecordFields file;
    file.Path = "/data/x";
    file.Size = 5;
    file.Allocated = 4096;
    // The same two records are built once more on their own, to be compared with the tail of the
    // upgraded file.
    const std::string records = test::MakeRecord(v3, root) + test::MakeRecord(v3, file);
    const std::string bytes = test::MakeFullFile(v3, {root}, {file});
    // The same bytes are upgraded in two places, because the result depends on where the file
    // lies: in the Automatic folder the new header gains the automatic flag, elsewhere its flags
    // are 0.
    for (const std::string& folder : {fFolder.Path(), GetSavedScansFolder() + "/Automatic"}) {
        fs::create_directories(folder);
        const std::string path = folder + "/old.scan";
        {
            std::FILE* out = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        // The fields are access time, then modification time. Two distinct old values make it
        // plain if the upgrade stamps the file with the current time or mixes them up.
        struct utimbuf times {
            1000000000, 1200000000
        };
        ASSERT_EQ(::utime(path.c_str(), &times), 0);

        TSavedScan::SetDisplayName(path, "Renamed");
        const TScanHeader header = TSavedScan::GetHeader(path);
        EXPECT_EQ(header.Version, 5);
        EXPECT_EQ(header.DisplayName, "Renamed");
        EXPECT_EQ(header.VolumeRoot, "");
        EXPECT_EQ(header.RootFolder, "/data");
        EXPECT_EQ(header.CreateDate != 0, true);
        EXPECT_EQ(header.Flags, folder == fFolder.Path() ? 0u : uint32_t{kScanFlagAutomatic});
        const std::string after = test::ReadBytes(path);
        // The upgrade replaces the header but must carry the records over unchanged, so the last
        // bytes of the file are compared with the records built above.
        EXPECT_EQ(after.substr(after.size() - records.size()), records);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1200000000);
        EXPECT_FALSE(fs::exists(path + ".metadata.tmp"));
        TSavedScan scan;
        scan.LoadScan(path);
        // Neither header has the exact-case flag, so a path in other letter case still finds the
        // file.
        EXPECT_EQ(scan.FindSavedEntry("/DATA/X")->GetSize(), 5);
    }
}

// The user nobody owns the folder a scan is saved into, and swaps every new
// temporary file there for a link to a file of root's as soon as it appears.
// Whatever the writer, the file linked to stays as it was.
TEST_F(SavedScanPublicationTest, TheOwnerOfTheFolderCannotRedirectAWriterThroughALink) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for the user nobody";
    // Some writers create and use their temporary file within one call, leaving the other user to
    // win a real race. Repeating each writer ten times, 40 runs in all, gives that a chance to
    // happen.
    constexpr int kTrials = 10;
    // The other user needs to pass through the test folder to reach the shared one inside it, but
    // gets no right to write there. Only in the shared folder, which it owns, can it replace
    // files.
    test::SetMode(fFolder.Path(), 0755);
    const std::string shared = fFolder.MakeFolder("shared");
    ASSERT_EQ(::chown(shared.c_str(), test::kNobodyId, test::kNobodyId), 0);
    const std::string victim = Write("victim.txt", "keep");
    auto root = test::MakeRoot("/scan");
    test::AddFile(test::AddFolder(root.get(), "a"), "x", 123);
    TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
    const std::string base = fFolder / "base.scan";
    // The delta writer compares against this base, which lies outside the shared folder. Its bytes
    // are kept because no writer may alter it either.
    TSavedScan::SaveScan(root.get(), base, artifact, {.ForceFullHash = true});
    const std::string baseBytes = test::ReadBytes(base);
    test::HeaderFields v3;
    v3.Version = 3;
    const std::string v3Bytes = test::MakeFullFile(v3, {}, {});

    test::TNobodyProcess attacker([&shared, &victim](const test::TNobodyProcess::TChannel& channel) {
        const int dir = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int events = ::inotify_init1(IN_CLOEXEC);
        if (dir < 0 || events < 0 || ::inotify_add_watch(events, shared.c_str(), IN_CREATE) < 0)
            return;
        // The first signal is sent only once the watch is in place, so no temporary file created
        // afterwards can go unnoticed. If the setup fails, the process returns without it and the
        // test stops at the wait below.
        channel.Signal();
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                // Events have varying lengths: a fixed part followed by len bytes of name, padded
                // with zeros. That is why strlen finds the end of the name, while the step to the
                // next event uses len.
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const size_t length = event->len ? std::strlen(event->name) : 0;
                if (length > 4 && std::strcmp(event->name + length - 4, ".tmp") == 0) {
                    ::unlinkat(dir, event->name, 0);
                    ::symlinkat(victim.c_str(), dir, event->name);
                    // Tells the test that the swap is done, so a writer paused between its steps
                    // can go on.
                    channel.Signal();
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    });
    ASSERT_TRUE(attacker.WaitForSignal(10000)) << "the other user's process did not start";
    // Where a writer's steps are separate calls, the test gives the other
    // user the time to swap between them (a bounded wait, whatever comes).
    auto giveTimeToSwap = [&] { attacker.WaitForSignal(2000); };
    struct TWriter {
        const char* Name;
        std::function<void()> Write;
    };
    const TWriter writers[] = {
        {"save command",
         [&] {
             TSaveScanRun run;
             run.ScanRoot = root.get();
             run.FileName = shared + "/saved.scan";
             run.DisplayName = "Mine";
             run.SavedScansFolder = fFolder / "Scans";
             // Creating the temporary file here, ahead of the run that fills it, opens the gap in
             // which the other user can put a link under its name.
             run.TempFile = TSavedScan::CreatePublicationTempFile(run.FileName);
             giveTimeToSwap();
             RunSaveScan(run);
             DeleteSaveScanTempFile(run);
         }},
        {"delta writer",
         [&] {
             const auto temp = TSavedScan::CreatePublicationTempFile(shared + "/changes.diff");
             giveTimeToSwap();
             std::string reason;
             // A delta may be declined, with the reason returned, and is then not published.
             // Discarding afterwards is right in both cases, as it does nothing to a published
             // file.
             if (TSavedScan::TrySaveDelta(root.get(), base, *temp, artifact, {.MaximumBaseSizeRatio = 100},
                                          reason))
                 TSavedScan::PublishTemporaryFile(*temp, shared + "/changes.diff");
             temp->Discard();
         }},
        {"version 3 upgrade",
         [&] {
             const std::string path = shared + "/old.scan";
             // An earlier trial may have upgraded this file, and only version 3 takes the upgrade
             // path, so each trial starts again from fresh version 3 bytes.
             std::remove(path.c_str());
             Write("shared/old.scan", v3Bytes);
             TSavedScan::SetDisplayName(path, "Renamed");
         }},
        {"automatic snapshot",
         [&] {
             SaveAutomaticSnapshot(root.get(), shared + "/auto.scan", {.ScanFolder = fFolder / "Scans"});
         }},
    };
    for (const TWriter& writer : writers)
        for (int trial = 0; trial < kTrials; ++trial) {
            // A writer may fail when its file is swapped, and an exception is an acceptable
            // outcome. What counts is checked after every trial: the linked file and the base are
            // unchanged.
            try {
                writer.Write();
            } catch (const std::exception&) {
            }
            ASSERT_EQ(test::ReadBytes(victim), "keep") << writer.Name << ", trial " << trial;
            ASSERT_EQ(test::ReadBytes(base), baseBytes) << writer.Name << ", trial " << trial;
            // Uses up signals left from this trial; otherwise the next pause could end at once on
            // an old one, before the new file has been swapped.
            while (attacker.WaitForSignal(0)) {
            }
        }
}

} // namespace
} // namespace bh
