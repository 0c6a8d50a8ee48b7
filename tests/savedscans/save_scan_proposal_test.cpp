// What the Save Scan command proposes, and one save run on a scanned tree:
// published and catalogued, cancelled, or failing at each step.

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/save_scan_run.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_catalog.h"
#include "scan/indexed_root_folder.h"
#include "support/file_helpers.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// The format settings are shared state that the proposed display name depends on. They are put
// back to the defaults before and after each test, so that neither an earlier test nor this one
// leaks its date format.
class SaveScanProposalTest : public test::SavedScanTest {
protected:
    void SetUp() override { SetUserFormatSettings(TFormatSettings{}); }
    void TearDown() override { SetUserFormatSettings(TFormatSettings{}); }

    // Counts bytes, not characters, because the limit on file names is in bytes.
    static size_t FileNameBytes(const std::string& path) { return ExtractFileName(path).size(); }
};

TEST_F(SaveScanProposalTest, TheSavedScansFolderIsMadeWhenAsked) {
    // The two functions differ by one letter: GetSavedScansFolder just names the path, while
    // GetSavedScanFolder also creates the folder. This check has to come before the second one is
    // called.
    EXPECT_FALSE(DirectoryExists(GetSavedScansFolder()));
    EXPECT_EQ(GetSavedScanFolder(), GetSavedScansFolder());
    EXPECT_TRUE(DirectoryExists(GetSavedScansFolder()));
}

TEST_F(SaveScanProposalTest, ProposedNames) {
    TDateTime when = 0;
    ASSERT_TRUE(EncodeDateTime({2024, 3, 9, 14, 5, 7}, when));
    EXPECT_EQ(ProposeSavedScanDisplayName("/home/ann", when), "/home/ann - 03/09/24 14:05");
    const TSystemTime now{2024, 3, 9, 14, 5, 7};
    // The root "/" gives "-", as C:\ gave C--.
    EXPECT_EQ(ProposeSavedScanFileName("/s", "/", now), "/s/2024-03-09-14-05-07--.scan");
    // Each slash becomes a dash, and the one for the leading slash follows the dash after the
    // time, hence the double dash.
    EXPECT_EQ(ProposeSavedScanFileName("/s", "/home/ann", now), "/s/2024-03-09-14-05-07--home-ann.scan");

    // A long root is cut to fit 255 bytes, never inside a character: "é" is two bytes.
    std::string root = "/";
    // 200 characters of two bytes make 400 bytes, well over the limit.
    for (int i = 0; i < 200; ++i)
        root += "\xC3\xA9";
    const std::string name = ProposeSavedScanFileName("/s", root, now);
    EXPECT_LE(FileNameBytes(name), kMaxFileNameBytes);
    // The time with its dash takes 20 bytes, the leading dash 1 and ".scan" 5, which leaves 229 of
    // 255. An odd number cannot be filled with two-byte characters, so 114 of them fit and the
    // name has 254 bytes.
    EXPECT_GE(FileNameBytes(name), kMaxFileNameBytes - 1);
    EXPECT_TRUE(name.ends_with("\xC3\xA9.scan"));
    // The characters end at bytes 1, 3 and 7. A limit of 2 therefore falls back to 1, and limits
    // of 4 and 5 fall back to 3.
    for (size_t max = 0; max < 6; ++max)
        EXPECT_EQ(Utf8PrefixOfBytes("a\xC3\xA9\xF0\x9F\x98\x80", max),
                  std::string("a\xC3\xA9\xF0\x9F\x98\x80")
                      .substr(0, max < 1   ? 0
                                 : max < 3 ? 1
                                           : 3))
            << max;
}

TEST_F(SaveScanProposalTest, WhatLiesInTheSavedScansFolder) {
    EXPECT_TRUE(IsInSavedScansFolder("/d/Scans/a.scan", "/d/Scans"));
    EXPECT_TRUE(IsInSavedScansFolder("/d/Scans/x/a.scan", "/d/Scans/"));
    EXPECT_TRUE(IsInSavedScansFolder("/d/Scans", "/d/Scans"));
    // A shared beginning is not enough; the folder's name has to end where the separator stands.
    EXPECT_FALSE(IsInSavedScansFolder("/d/ScansOther/a.scan", "/d/Scans"));
    EXPECT_FALSE(IsInSavedScansFolder("/d/scans/a.scan", "/d/Scans"));
}

// Adds a scanned tree of two files and a run that is ready to start, so that a test changes just
// the condition it is about.
class SaveScanRunTest : public SaveScanProposalTest {
protected:
    // Owns the tree that fRun points to with a plain pointer. It is declared first and so
    // destroyed last.
    std::unique_ptr<TIndexedRootFolder> fScan;
    TSaveScanRun fRun;

    void SetUp() override {
        // This override replaces the base's SetUp, so the format settings are reset only if it is
        // called here.
        SaveScanProposalTest::SetUp();
        fFolder.WriteFile("tree/a/one.txt", "one");
        fFolder.WriteFile("tree/two.txt", "two!");
        fScan = test::ScanFolder(fFolder / "tree");
        fRun.ScanRoot = fScan.get();
        fRun.SavedScansFolder = GetSavedScanFolder();
        fRun.FileName = fRun.SavedScansFolder + "/mine.scan";
        fRun.DisplayName = "Mine";
        // The temporary file is derived from the final name, so FileName has to be set before
        // this.
        fRun.TempFile = TSavedScan::CreatePublicationTempFile(fRun.FileName);
    }
};

TEST_F(SaveScanRunTest, ASavedScanIsNamedPublishedAndCatalogued) {
    RunSaveScan(fRun);
    EXPECT_EQ(fRun.Outcome, TSaveScanOutcome::ssoSaved);
    // Publishing moves the temporary file to its final name, so nothing may remain at the old one.
    EXPECT_FALSE(fs::exists(fRun.TempFile->GetFileName()));
    const TScanHeader header = TSavedScan::GetHeader(fRun.FileName);
    EXPECT_EQ(header.DisplayName, "Mine");
    // A scan saved by command is neither automatic, scheduled nor partial.
    EXPECT_EQ(header.Flags & (kScanFlagAutomatic | kScanFlagScheduled | kScanFlagPartial), 0u);
    EXPECT_FALSE(header.ArtifactId.IsEmpty());
    EXPECT_EQ(header.NumFiles, 2);
    const std::vector<TScanHeader> catalog = LoadScanCatalogHeaders(fRun.SavedScansFolder);
    ASSERT_EQ(catalog.size(), 1u);
    // The artifact id ties the catalog's entry to the file just written.
    EXPECT_EQ(catalog[0].ArtifactId, header.ArtifactId);
    EXPECT_EQ(SaveScanFailureText(fRun), "");
}

TEST_F(SaveScanRunTest, ACancelledRunPublishesNothing) {
    // Asking before the run starts makes the outcome independent of timing.
    fRun.RequestSaveCancellation();
    RunSaveScan(fRun);
    EXPECT_EQ(fRun.Outcome, TSaveScanOutcome::ssoCancelled);
    EXPECT_FALSE(fs::exists(fRun.FileName));
    DeleteSaveScanTempFile(fRun);
    // Deleting removes the file on disk but leaves the TempFile object in the run, so its name can
    // still be read.
    EXPECT_FALSE(fs::exists(fRun.TempFile->GetFileName()));
}

TEST_F(SaveScanRunTest, EachFailedStepHasItsMessage) {
    // The destination's place is taken by a folder: the move fails.
    fs::create_directories(fRun.FileName + "/x");
    RunSaveScan(fRun);
    EXPECT_EQ(fRun.Outcome, TSaveScanOutcome::ssoPublishFailed);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // and leaves the system's own error text open.
    EXPECT_EQ(SaveScanFailureText(fRun).rfind(
                  "Could not save scan\r\n" + fRun.FileName + "\r\nCould not save scan: ", 0),
              0u)
        << SaveScanFailureText(fRun);

    // No run is needed here: the message is made from the outcome and the error text alone.
    TSaveScanRun named;
    named.Outcome = TSaveScanOutcome::ssoNameFailed;
    named.ErrorMessage = "Disk full";
    EXPECT_EQ(SaveScanFailureText(named), "Could not save scan.\r\n\r\nDisk full");

    // No temporary file: the render has nothing to write.
    TSaveScanRun rendered;
    // TempFile stays null, so the run ends at the render and never reaches the step that
    // publishes.
    rendered.ScanRoot = fScan.get();
    rendered.FileName = fFolder / "missing/x.scan";
    RunSaveScan(rendered);
    EXPECT_EQ(rendered.Outcome, TSaveScanOutcome::ssoRenderFailed);
    EXPECT_EQ(SaveScanFailureText(rendered).rfind("Could not save scan\r\n" + rendered.FileName + "\r\n", 0),
              0u);
}

} // namespace
} // namespace bh
