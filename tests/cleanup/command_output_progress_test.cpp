// The last percentage of a growing console output, its bar position, and
// the end of whole UTF-8 characters in a read.

#include "cleanup/command_output_progress.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(CommandOutputProgressTest, TheRunBeforeTheLastPercentSignIsTheProgress) {
    struct TCase {
        std::string Output;
        size_t SearchFrom;
        std::string Expected;
    };
    const TCase cases[] = {
        {"[==   10.0%   ]\r\n[=====  45.3%  ]\r\n", 0, "45.3%"},
        {"100%", 0, "100%"},
        {"%", 0, ""},            // the sign stands first
        {"done: %\r\n", 0, ""},  // nothing before it
        {"12% then 1a%", 0, ""}, // the last sign counts, not the last good one
        {"no percentage here", 0, ""},
        {"..%", 0, "..%"},             // points alone are a run (no number: the bar stays)
        {"old 20%, new text", 8, ""},  // nothing new after the last read
        {"[== 45.3% ==]", 7, "45.3%"}, // split across two reads: found whole
        {"", 0, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FindLastPercentage(c.Output, c.SearchFrom), c.Expected) << c.Output;
}

TEST(CommandOutputProgressTest, TheBarTakesTheNumberTimesTenWithinItsRange) {
    EXPECT_EQ(PercentageBarPosition("45.3%"), 453);
    EXPECT_EQ(PercentageBarPosition("0.05%"), 1);
    EXPECT_EQ(PercentageBarPosition("100%"), 1000);
    EXPECT_EQ(PercentageBarPosition("250%"), 1000);
    EXPECT_EQ(PercentageBarPosition("..%"), std::nullopt);
    EXPECT_EQ(PercentageBarPosition("1.2.3%"), std::nullopt);
    EXPECT_EQ(PercentageBarPosition("%"), std::nullopt);
}

TEST(CommandOutputProgressTest, ACharacterCutAtTheEndIsHeldBack) {
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    EXPECT_EQ(CompleteUtf8Length("ab" + euro), 5u);
    EXPECT_EQ(CompleteUtf8Length("ab" + euro.substr(0, 2)), 2u);
    EXPECT_EQ(CompleteUtf8Length("ab" + euro.substr(0, 1)), 2u);
    EXPECT_EQ(CompleteUtf8Length("ab\xC3"), 2u);
    EXPECT_EQ(CompleteUtf8Length("ab\xC3\xA9"), 4u);
    EXPECT_EQ(CompleteUtf8Length(""), 0u);
    // A stray continuation byte is no cut character: shown as it is.
    EXPECT_EQ(CompleteUtf8Length("a\x80\x80\x80\x80"), 5u);
}

} // namespace
} // namespace bh
