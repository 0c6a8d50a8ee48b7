// Across the eight sections: rows made ahead of time one per tick, and the
// layout key that spares the pane a layout when nothing moved.

#include "overview/widgets/overview_section.h"
#include "overview/widgets/overview_section_set.h"
#include "overview_widget_test_support.h"
#include "support/qt/qt_test_support.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

struct OverviewSectionSetTest : testing::Test {
    QWidget host;
    TOverviewSectionSet sections;
    OverviewSectionSetTest() {
        TOverviewSection** fields[] = {&sections.Changed,       &sections.Cleanup,
                                       &sections.Review,        &sections.PossibleDuplicates,
                                       &sections.InstalledApps, &sections.Concentrations,
                                       &sections.LargeFiles,    &sections.System};
        for (TOverviewSection** field : fields) {
            *field = new TOverviewSection(&host);
            (*field)->resize(390, (*field)->height());
            (*field)->SetEntries("SECTION", {}, true); // the pane's empty start
        }
    }
};

TEST_F(OverviewSectionSetTest, WarmingMakesOneRowPerCallSevenPerSectionInItsOrder) {
    const TOverviewSectionOrder order = SectionsInWarmupOrder(sections);
    EXPECT_EQ(order.front(), sections.Cleanup);
    EXPECT_EQ(order.back(), sections.Changed);
    int32_t next = 0;
    int made = 0;
    while (WarmOverviewRows(sections, next)) {
        ++made;
        size_t total = 0;
        for (TOverviewSection* section : order)
            total += section->GetRows().size();
        ASSERT_EQ(total, static_cast<size_t>(made));
        // The sections fill one after the other.
        EXPECT_EQ(order[static_cast<size_t>((made - 1) / 7)]->GetRows().size(),
                  static_cast<size_t>((made - 1) % 7 + 1));
    }
    EXPECT_EQ(made, 56);
    EXPECT_EQ(next, 8);
    EXPECT_FALSE(WarmOverviewRows(sections, next));
    // A section that already holds rows is passed over.
    TOverviewSectionSet fresh = sections;
    int32_t again = 0;
    EXPECT_FALSE(WarmOverviewRows(fresh, again));
}

TEST_F(OverviewSectionSetTest, TheLayoutKeyChangesOnlyWhenASectionMovesOrTheWidthChanges) {
    sections.Concentrations->SetEntries("LARGEST FOLDERS", test::FolderRows(10), true);
    const std::string key = BuildOverviewLayoutKey(390, sections, false, "After a scan");
    // The same entries again, and new entries of the same count: nothing moves.
    sections.Concentrations->SetEntries("LARGEST FOLDERS", test::FolderRows(10), true);
    EXPECT_EQ(BuildOverviewLayoutKey(390, sections, false, "After a scan"), key);
    sections.Concentrations->SetEntries("LARGEST FOLDERS", test::FolderRows(12, "Other"), true);
    EXPECT_EQ(BuildOverviewLayoutKey(390, sections, false, "After a scan"), key);

    EXPECT_NE(BuildOverviewLayoutKey(391, sections, false, "After a scan"), key);
    EXPECT_NE(BuildOverviewLayoutKey(390, sections, true, "After a scan"), key);
    sections.Concentrations->SetEntries("LARGEST FOLDERS", test::FolderRows(3), true);
    EXPECT_NE(BuildOverviewLayoutKey(390, sections, false, "After a scan"), key);
    EXPECT_EQ(BuildOverviewLayoutKey(390, sections, false, ""),
              "390|0:31|0:31|0:31|0:31|0:31|1:" + std::to_string(31 + 3 * 48) + "|0:31|0:31|0:");
}

} // namespace
} // namespace bh
