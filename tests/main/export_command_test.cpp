// The export command's rules without a window.

#include "main/export_command.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Table-driven checks call the export command's free functions directly, covering the rewritten
// file extension, the proposed file name, the sheet name, the usage counter and the mapping of
// tree columns to export columns, with no shared state or order of calls.
TEST(ExportCommandTest, TheChosenFormatGivesTheNameItsExtension) {
    struct Case {
        const char* Name;
        TScanDataExportFormat Format;
        const char* Expected;
        bool Changed;
    } cases[] = {
        {"/d/tree.xlsx", defCsv, "/d/tree.csv", true},
        {"/d/Tree.XLSX", defXlsx, "/d/Tree.XLSX", false},
        {"/d/tree.CSV", defCsv, "/d/tree.CSV", false},
        {"/d/report", defXlsx, "/d/report.xlsx", true},
        {"/d/archive.tar.gz", defCsv, "/d/archive.tar.csv", true},
        {"/d.old/report", defCsv, "/d.old/report.csv", true},
        {"/d/.hidden", defXlsx, "/d/.hidden.xlsx", true},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected value catches a call that leaves the flag
        // unwritten: for "/d/Tree.XLSX" it starts as true and has to come back false.
        bool changed = !c.Changed;
        EXPECT_EQ(ApplyExportExtension(c.Name, c.Format, changed), c.Expected) << c.Name;
        EXPECT_EQ(changed, c.Changed) << c.Name;
    }
}

TEST(ExportCommandTest, NamesColumnsAndCountersOfTheKinds) {
    EXPECT_EQ(ProposedExportFileName(dekModifiedFiles, {2026, 3, 4, 5, 6, 7, 0}),
              "Brenhavel recently modified files 2026-03-04 05-06-07.xlsx");
    EXPECT_STREQ(ExportSheetName(dekModifiedFiles), "Recently Modified");
    EXPECT_EQ(ExportUsageCounter(dekFileTree), nullptr);
    EXPECT_STREQ(ExportUsageCounter(dekNewestFiles), "NumRecentFilesClicks");
    EXPECT_EQ(ExportTreeColumnOf(0), fteName);
    // Indexes past either end, here -1 and 12, fall back to the name column, while 11 still gives
    // the path.
    EXPECT_EQ(ExportTreeColumnOf(-1), fteName);
    EXPECT_EQ(ExportTreeColumnOf(12), fteName);
    EXPECT_EQ(ExportTreeColumnOf(11), ftePath);
    EXPECT_EQ(ExportTreeColumns({{11, true}, {0, true}}),
              (std::vector<TFileTreeExportColumn>{ftePath, fteName}));
    // An empty column list still exports something: the path alone.
    EXPECT_EQ(ExportTreeColumns({}), std::vector<TFileTreeExportColumn>{ftePath});
}

} // namespace
} // namespace bh
