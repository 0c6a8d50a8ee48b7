// The question before a deletion: the listing, the objects and the shortened paths.

#include "ui/delete_confirmation.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(DeleteConfirmation, OneItemTwelveItemsAndBothKinds) {
    TDeleteQuestion one = FormatDeleteQuestion({"/data/a.txt"}, true);
    EXPECT_EQ(one.Caption, "Move to Trash?");
    EXPECT_EQ(one.Text, "Move this item to the Trash?\r\n\r\nSelected item:\r\n/data/a.txt");

    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back("/data/f" + std::to_string(i));
    TDeleteQuestion many = FormatDeleteQuestion(twelve, false);
    EXPECT_EQ(many.Caption, "Delete permanently?");
    EXPECT_EQ(many.Text,
              "Are you sure you want to permanently delete these 12 items?\r\n\r\nSelected items:\r\n"
              "/data/f1\r\n/data/f2\r\n/data/f3\r\n/data/f4\r\n/data/f5\r\n/data/f6\r\n/data/f7\r\n"
              "/data/f8\r\n/data/f9\r\n/data/f10\r\n...and 2 more selected items.\r\n\r\n"
              "This action cannot be undone.");
    // Exactly ten: no further line.
    twelve.resize(10);
    EXPECT_EQ(FormatDeleteSelectionList(twelve).find("more selected"), std::string::npos);
    // Counts are grouped in threes.
    std::vector<std::string> thousands(10'012, "/x");
    EXPECT_NE(FormatDeleteQuestion(thousands, true).Text.find("these 10,012 items"), std::string::npos);
    EXPECT_NE(FormatDeleteSelectionList(thousands).find("...and 10,002 more selected items."),
              std::string::npos);
}

TEST(DeleteConfirmation, LongPathsKeepTheirEndsAndWholeCharacters) {
    const std::string exact(120, 'a');
    EXPECT_EQ(CompactDisplayPath(exact), exact);
    std::string long300 = "/" + std::string(299, 'b');
    long300[1] = 'H';
    long300[299] = 'T';
    const std::string shown = CompactDisplayPath(long300);
    EXPECT_EQ(shown, long300.substr(0, 58) + "..." + long300.substr(300 - 59));
    EXPECT_EQ(shown.size(), 120u);
    // Characters, not bytes: a path of 200 two-byte letters keeps 58 and 59 of them.
    std::string greek;
    for (int i = 0; i < 200; ++i)
        greek += "\xCE\xB1"; // alpha
    const std::string compacted = CompactDisplayPath(greek);
    EXPECT_EQ(compacted.size(), (58 + 59) * 2 + 3);
    EXPECT_EQ(compacted.substr(116, 3), "...");
    // 120 characters of two bytes each are shown whole.
    EXPECT_EQ(CompactDisplayPath(greek.substr(0, 240)), greek.substr(0, 240));
    // Control characters show as their symbols, bytes that are not UTF-8 as U+FFFD.
    EXPECT_EQ(CompactDisplayPath("/data/line\nbreak\t\x7F"), "/data/line\xE2\x90\x8A"
                                                             "break\xE2\x90\x89\xE2\x90\xA1");
    EXPECT_EQ(CompactDisplayPath("/data/\xFF"), "/data/\xEF\xBF\xBD");
}

} // namespace
} // namespace bh
