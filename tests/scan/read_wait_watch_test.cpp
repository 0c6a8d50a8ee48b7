#include "scan/read_wait_watch.h"

#include <gtest/gtest.h>
#include <string>

namespace bh {
namespace {

// Listings one after another on one thread: 'w' a listing whose reads wait,
// '.' one the cache serves; the plan marks each listing 'b' when it counts as
// blocking, and which listings were looked at ('l').
struct TReadWaitCase {
    const char* Label;
    std::string Waits;
    std::string Blocking;
    std::string Looked;
};

TEST(ReadWaitWatchTest, ListingsCountAsBlockingWhileRecentReadsWaited) {
    const TReadWaitCase cases[] = {
        {"a warm cache: a look every eight listings", std::string(17, '.'), std::string(17, '-'),
         "l-------l-------l"},
        {"one wait, then the cache", "w...........", "-bbbbbbbb---", "lllllllll---"},
        {"a cold disk whose every third read comes from the cache", "ww.ww.ww.ww.ww.ww.ww",
         "-bbbbbbbbbbbbbbbbbbb", "llllllllllllllllllll"},
        {"a wait between looks goes unseen until the next look", "....w...w........", "---------bbbbbbbb",
         "l-------lllllllll"},
    };
    for (const TReadWaitCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TReadWaitWatch watch;
        std::string blocking, looked;
        for (char wait : c.Waits) {
            const TReadWaitWatch::TListingPlan plan = watch.BeginListing();
            blocking += plan.Blocking ? 'b' : '-';
            looked += plan.Look ? 'l' : '-';
            if (plan.Look)
                watch.EndListing(wait == 'w');
        }
        EXPECT_EQ(blocking, c.Blocking);
        EXPECT_EQ(looked, c.Looked);
    }
}

} // namespace
} // namespace bh
