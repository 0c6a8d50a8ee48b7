// The main window's counts take the noun that fits them, at one and at two.

#include "ui/delete_confirmation.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

std::vector<std::string> Paths(int count) {
    std::vector<std::string> paths;
    for (int i = 1; i <= count; ++i)
        paths.push_back("/data/f" + std::to_string(i));
    return paths;
}

TEST(MainTexts, TheDeleteListCountsWhatItLeavesOut) {
    struct Case {
        int Selected;
        std::string LastLine;
    } cases[] = {{11, "\r\n...and 1 more selected item."}, {12, "\r\n...and 2 more selected items."}};
    for (const Case& c : cases)
        EXPECT_TRUE(FormatDeleteSelectionList(Paths(c.Selected)).ends_with(c.LastLine)) << c.Selected;
}

} // namespace
} // namespace bh
