#include "foundation/wildcard_match.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(MatchesWildcard, Table) {
    const struct {
        const char* Name;
        const char* Mask;
        bool Match;
    } cases[] = {
        {"anything", "", true},
        {"noext", "*.*", true},
        {"x", "*", true},
        {"Error.LOG", "*.log", true},
        {"ab", "ab?", false},
        {"abc", "ab?", true},
        {"abc", "a**", true},
        {"a", "a**", false},
        {"report.txt", "rep*.t?t", true},
        {"REPORT.TXT", "rep*.t?t", true},
        {"x.txt.bak", "*.txt", false},
        {"\xC3\x84.TXT", "\xC3\xA4*", false},
        {"\xC3\xA4.TXT", "*.txt", true},
        {"ac", "a*c", true},
        {"ab", "a*c", false},
        {"caf\xC3\xA9.TXT", "*.txt", true},
        {"CAF\xC3\x89", "*\xC3\xA9", true},
        {"txt", "*.txt", false},
        {".txt", "*.txt", true},
        {"a.tXt", "*.TxT", true},
        {"\xFF.txt", "*.txt", true},
        {"a.tx\xFF", "*.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesWildcard(c.Name, c.Mask), c.Match) << c.Name << " ~ " << c.Mask;
        // A mask made ready once answers the same for every name.
        const TWildcardMask mask(c.Mask);
        EXPECT_EQ(mask.Matches(c.Name), c.Match) << c.Name << " ~ " << c.Mask;
        EXPECT_EQ(mask.Matches(c.Name), c.Match) << c.Name << " ~ " << c.Mask;
    }
}

// Each star used to retry the rest of the mask at every position: this took
// longer than the test run's limit.
TEST(MatchesWildcard, ManyStarsOnALongNameEndQuickly) {
    const std::string name(250, 'a');
    EXPECT_FALSE(MatchesWildcard(name, "*a*a*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(MatchesWildcard(name + "b", "*a*a*a*a*a*a*a*a*a*a*b"));
}

} // namespace
} // namespace bh
