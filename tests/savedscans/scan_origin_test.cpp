/*
 * Checks how a scan's origin text follows from its flags and its file path. Each table row becomes
 * a header with just these two fields set, so no scan file is needed. Flags for automatic or
 * scheduled scans decide first, and without them the path counts only below the saved-scans
 * folder.
 */
#include "foundation/diagnostic_log.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_origin.h"

namespace bh {
namespace {

class ScanOriginTest : public test::SavedScanTest {};

TEST_F(ScanOriginTest, FlagsAndTheSavedScansFolder) {
    const std::string scans = GetSavedScansFolder();
    const std::string home = fData.Path();
    struct TCase {
        std::string FileName;
        uint32_t Flags;
        std::string Text;
    };
    // Rows under scans test the folder rule, rows under home show that the same folder names mean
    // nothing elsewhere.
    const TCase cases[] = {
        {scans + "/manual.scan", 0, "Manual"},
        {scans + "/Automatic/snap.scan", 0, "Automatic"},
        {scans + "/Automatic/nested/snap.scan", 0, "Automatic"},
        {scans + "/Scheduled/job/run.scan", 0, "Scheduled"},
        {scans + "/Scheduled/job/run.scan", kScanFlagPartial, "Scheduled (partial)"},
        {scans + "/automatic/snap.scan", 0, "Manual"}, // the folder names match with case
        {scans + "/Automatic", 0, "Manual"},           // a file of that name is no folder
        // A manual save in some other folder named Automatic stays manual.
        {home + "/Automatic/mine.scan", 0, "Manual"},
        {home + "/x/Scheduled/mine.scan", 0, "Manual"},
        {home + "/a.scan", kScanFlagAutomatic, "Automatic"},
        {home + "/a.scan", kScanFlagAutomatic | kScanFlagScheduled, "Scheduled"}, // bit 1 wins over bit 0
        {scans + "/Automatic/a.scan", kScanFlagScheduled, "Scheduled"},
        {home + "/a.scan", kScanFlagKeysKeepCase, "Manual"},
    };
    for (const TCase& c : cases) {
        TScanHeader header;
        header.FileName = c.FileName;
        header.Flags = c.Flags;
        EXPECT_EQ(GetScanOriginText(header), c.Text) << c.FileName << " " << c.Flags;
    }
    // With no file name the path cannot decide, so this shows that the partial flag alone leaves
    // the origin manual.
    TScanHeader partial;
    partial.Flags = kScanFlagPartial;
    EXPECT_TRUE(IsPartialScan(partial));
    EXPECT_EQ(GetScanOrigin(partial), kScanOriginManual);
}

} // namespace
} // namespace bh
