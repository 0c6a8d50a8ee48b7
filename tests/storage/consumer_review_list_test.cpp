#include "platform/exceptions.h"
#include "storage/consumer_review_list.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;
using Activities = std::vector<int64_t>;

TEST(ConsumerReviewListTest, WritesAndReadsBack) {
    const std::string text = BuildConsumerReviewListWithActivity({"/a", "/b"}, {"/a/x"}, {0, 5});
    EXPECT_EQ(text, "#BrenhavelConsumerReviewV1\r\nP/a\r\nP/b\r\nA5\r\nX/a/x\r\n");
    Paths paths, excluded;
    Activities activities;
    ParseConsumerReviewListWithActivity(text, paths, excluded, activities);
    EXPECT_EQ(paths, (Paths{"/a", "/b"}));
    EXPECT_EQ(activities, (Activities{0, 5}));
    EXPECT_EQ(excluded, Paths{"/a/x"});

    // More activities than paths: the extra ones are ignored; fewer: no "A" line.
    EXPECT_EQ(BuildConsumerReviewListWithActivity({"/a"}, {}, {1, 2, 3}),
              "#BrenhavelConsumerReviewV1\r\nP/a\r\nA1\r\n");
    EXPECT_EQ(BuildConsumerReviewList({"/a", "/b"}, {}), "#BrenhavelConsumerReviewV1\r\nP/a\r\nP/b\r\n");
    ParseConsumerReviewListWithActivity(BuildConsumerReviewListWithActivity({"/a", "/b"}, {}, {7}), paths,
                                        excluded, activities);
    EXPECT_EQ(activities, (Activities{7, 0}));
    // Negative activities write no line.
    EXPECT_EQ(BuildConsumerReviewListWithActivity({"/a"}, {}, {-4}), "#BrenhavelConsumerReviewV1\r\nP/a\r\n");
}

struct ReadCase {
    const char* Text;
    Paths WantPaths;
    Paths WantExcluded;
    Activities WantActivities;
};

TEST(ConsumerReviewListTest, Reading) {
    const ReadCase cases[] = {
        {"", {}, {}, {}},
        // The header in any case of its letters.
        {"#brenhavelconsumerreviewv1\nP/a\n", {"/a"}, {}, {0}},
        // No header: a plain list, where X is a path's first character; empty lines are paths.
        {"/a\r\nX/b\r\n\r\n/c", {"/a", "X/b", "", "/c"}, {}, {0, 0, 0, 0}},
        // Ignored: A before any P, A that is no number, lower-case lines, empty lines.
        {"#BrenhavelConsumerReviewV1\rA5\rP/a\rAx\ra9\rp/b\r\rX/e\rP/c\rA3\rA4\r",
         {"/a", "/c"},
         {"/e"},
         {0, 4}},
        // Duplicates and order as written; a value of the maximum.
        {"#BrenhavelConsumerReviewV1\nP/a\nP/a\nA9223372036854775807\nX/x\nX/x\n",
         {"/a", "/a"},
         {"/x", "/x"},
         {0, 9223372036854775807ll}},
        {"#BrenhavelConsumerReviewV1\nP/a\nA99999999999999999999\n", {"/a"}, {}, {0}},
    };
    for (const auto& c : cases) {
        Paths paths, excluded;
        Activities activities;
        ParseConsumerReviewListWithActivity(c.Text, paths, excluded, activities);
        EXPECT_EQ(paths, c.WantPaths) << c.Text;
        EXPECT_EQ(excluded, c.WantExcluded) << c.Text;
        EXPECT_EQ(activities, c.WantActivities) << c.Text;
        ParseConsumerReviewList(c.Text, paths, excluded);
        EXPECT_EQ(paths, c.WantPaths) << c.Text;
    }
}

TEST(ConsumerReviewListTest, PathsWithLineBreaksAreRefused) {
    // A folder named "x", LF, "P" below /tmp would read back as /tmp/x and /home/ann.
    EXPECT_THROW(BuildConsumerReviewList({"/tmp/x\nP/home/ann"}, {}), EArgumentException);
    EXPECT_THROW(BuildConsumerReviewList({"/ok"}, {"/tmp/x\rP/home"}), EArgumentException);
    EXPECT_NO_THROW(BuildConsumerReviewList({"/tmp/x\tP"}, {}));
}

} // namespace
} // namespace bh
