// The saved scans as the comparison lists name them: the name, the date and
// the root each once.

#include "foundation/display_time.h"
#include "savedscans/comparison_captions.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(ComparisonCaptions, TheNameTheDateAndTheRootEachOnce) {
    TScanHeader header;
    header.RootFolder = "/home/ann";
    header.CreateDate = 46000.75;
    const std::string date = FormatShortDateTime(header.CreateDate);
    struct Case {
        std::string DisplayName;
        std::string Choice;
        std::string Menu;
    } cases[] = {
        // As Save Scan proposes it: the name already holds the root and the date.
        {"/home/ann - " + date, "/home/ann - " + date, "/home/ann - " + date},
        {"Before the upgrade", "Before the upgrade  " + date + "  /home/ann",
         "Before the upgrade   " + date + "   /home/ann"},
        {"", date + "  /home/ann", date + "   /home/ann"},
    };
    for (const Case& c : cases) {
        header.DisplayName = c.DisplayName;
        EXPECT_EQ(ComparisonChoiceCaption(header), c.Choice) << c.DisplayName;
        EXPECT_EQ(SavedScanMenuCaption(header), c.Menu) << c.DisplayName;
    }
}

} // namespace
} // namespace bh
