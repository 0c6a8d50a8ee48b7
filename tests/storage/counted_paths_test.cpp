/*
 * Checks the counted-path container against a slow list model that scans every stored path. The
 * randomized test feeds the same adds to both, keeps its own running amount from the container's
 * return values and drop callbacks, and compares size, amount, lookups and coverage as it goes. A
 * second test pins the iteration order with a fixed set of paths.
 */
#include "storage/analysis_paths.h"
#include "storage/counted_paths.h"

#include <gtest/gtest.h>
#include <random>

namespace bh {
namespace {

// The rows' rule written out plainly: every counted path is tested in turn.
struct NaiveRow {
    TNameComparison Rule;
    std::vector<std::pair<std::string, int64_t>> Paths;
    int64_t Amount = 0;

    void Add(const std::string& path, int64_t amount, bool collapse) {
        if (collapse) {
            for (const auto& [p, a] : Paths)
                if (IsPathWithin(path, p, Rule))
                    return;
            // Going backwards keeps the indexes still to visit valid after an erase. With "/a/b"
            // at 5 and "/a/x" at 7, adding "/a" at 10 takes Amount from 12 to 0, then to 10.
            for (size_t i = Paths.size(); i-- > 0;)
                if (IsPathWithin(Paths[i].first, path, Rule)) {
                    Amount -= Paths[i].second;
                    Paths.erase(Paths.begin() + static_cast<long>(i));
                }
        } else {
            // Without collapsing only the same path is refused, so a parent and its child can both
            // be counted.
            for (const auto& [p, a] : Paths)
                if (SameNames(p, path, Rule))
                    return;
        }
        Paths.emplace_back(path, amount);
        Amount += amount;
    }
};

// Names with characters that sort before "/", case twins and a non-ASCII pair.
std::string RandomPath(std::mt19937& random) {
    static const char* const names[] = {"a", "A", "a b", "a-b", "a.b", "ab", "b", "é", "É", "x"};
    std::string path;
    // Depth is 1 to 4, so the root "/" never comes up here.
    const int depth = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < depth; ++i)
        path += std::string("/") + names[random() % std::size(names)];
    return path;
}

TEST(CountedPathsTest, AgreesWithThePlainRule) {
    for (TNameComparison rule : {TNameComparison::Exact, TNameComparison::CaseInsensitive}) {
        for (int round = 0; round < 24; ++round) {
            // Seeding with the round number makes a failure repeatable from the round it prints.
            std::mt19937 random(static_cast<unsigned>(round));
            // Some rounds mix in adds that count nested paths each.
            const bool mixed = round % 3 == 0;
            NaiveRow naive{rule, {}, 0};
            TCountedPaths counted(rule);
            int64_t amount = 0;
            for (int i = 0; i < 100; ++i) {
                const std::string path = RandomPath(random);
                const int64_t size = 1 + static_cast<int64_t>(random() % 1000);
                const bool collapse = !mixed || random() % 4 != 0;
                naive.Add(path, size, collapse);
                if (collapse) {
                    // The callback takes off the amount of each entry it is handed, and the new
                    // size is added only when the call returns true.
                    if (counted.AddCollapsing(
                            path, {size, 1, 0, 0},
                            [&](const std::string&, const TCountedPaths::TEntry& e) { amount -= e.Amount; }))
                        amount += size;
                } else if (!counted.Find(path)) {
                    // The Find check above mirrors the duplicate test in NaiveRow, so a repeated
                    // path changes neither side.
                    counted.Insert(path, {size, 1, 0, 0});
                    amount += size;
                }
                ASSERT_EQ(counted.Size(), naive.Paths.size()) << round << " " << path;
                ASSERT_EQ(amount, naive.Amount) << round << " " << path;
                if (i % 10 == 9)
                    for (const auto& [p, a] : naive.Paths) {
                        ASSERT_NE(counted.Find(p), nullptr) << p;
                        ASSERT_EQ(counted.Find(p)->Amount, a) << p;
                    }
                const std::string probe = RandomPath(random);
                bool covers = false;
                for (const auto& [p, a] : naive.Paths)
                    covers = covers || IsPathWithin(probe, p, rule);
                ASSERT_EQ(counted.CoversPath(probe), covers) << round << " " << probe;
            }
        }
    }
}

TEST(CountedPathsTest, TreeOrder) {
    TCountedPaths counted(TNameComparison::Exact);
    for (const char* path : {"/a-b", "/a/b", "/a", "/a b", "/B", "/a/b/c", "/"})
        counted.Insert(path, {});
    std::vector<std::string> order;
    for (const auto& [path, entry] : counted.Entries())
        order.push_back(path);
    // Children follow their parent directly. Plain byte order would put "/a b" and "/a-b" before
    // "/a/b", since space and "-" sort below "/".
    EXPECT_EQ(order, (std::vector<std::string>{"/", "/B", "/a", "/a/b", "/a/b/c", "/a b", "/a-b"}));
}

} // namespace
} // namespace bh
