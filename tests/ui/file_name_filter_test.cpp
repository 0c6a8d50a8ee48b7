// The name filters of the file-list window.

#include "ui/file_name_filter.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(FileNameFilter, StarAndStarDotStarMeanNoFilter) {
    // Spaces around a mask are cut before it is compared, so "  *.*  " counts as "*.*". An empty
    // text is already no filter.
    for (const char* text : {"*", "*.*", "  *.*  ", ""})
        EXPECT_EQ(NormalizeFilterMask(text), "") << text;
    EXPECT_EQ(NormalizeFilterMask(" *.log "), "*.log");
    // One mask that means everything and one that is empty leave a filter with nothing to check.
    EXPECT_TRUE(MakeFileNameFilter("*.*", "").IsEmpty());
}

// Case does not count, an empty include mask lets every name in, and the exclude mask has the last
// word: "abc.bak" matches "a*" but is dropped by "*.bak".
TEST(FileNameFilter, IncludeAndExcludeApplyToTheNameOnly) {
    struct TCase {
        const char* Include;
        const char* Exclude;
        const char* Name;
        bool Passes;
    } cases[] = {
        {"*.*", "", "anything", true},
        {"*.txt", "", "notes.TXT", true},
        {"*.txt", "", "notes.md", false},
        {"", "*.tmp", "build.tmp", false},
        {"", "*.tmp", "build.o", true},
        {"a*", "*.bak", "abc.bak", false},
        {"a*", "*.bak", "abc.txt", true},
        // The folder is not part of what a mask sees.
        {"*logs*", "", "app.txt", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MakeFileNameFilter(c.Include, c.Exclude).PassesFilter(c.Name), c.Passes)
            << c.Include << " / " << c.Exclude << " / " << c.Name;
}

} // namespace
} // namespace bh
