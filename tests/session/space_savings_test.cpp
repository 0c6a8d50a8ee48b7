#include "session/space_savings.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace bh {
namespace {

TEST(SpaceSavings, EachVolumeCreditsAtMostItsIncreaseOfFreeSpace) {
    std::map<std::string, int64_t> now{{"/", 1000}, {"/data", 5000}, {"/media/usb", 700}};
    auto read = [&](const std::string& path) -> std::optional<int64_t> {
        auto found = now.find(path);
        return found == now.end() ? std::nullopt : std::optional<int64_t>(found->second);
    };
    const std::vector<TSpaceSavingsVolumeState> before{{"/", 900}, {"/data", 1000}, {"/media/usb", 800}};
    // "/" gains 100 for 300 of candidates, "/data" 4000 for 250 (the inner
    // root wins over "/"), the stick lost space: nothing.
    const std::vector<TSpaceSavingsCandidate> candidates{
        CreateSpaceSavingsCandidate("/home/a/", 300), CreateSpaceSavingsCandidate("/data/x", 200),
        CreateSpaceSavingsCandidate("/data", 50), CreateSpaceSavingsCandidate("/media/usb/y", 10),
        CreateSpaceSavingsCandidate("/data2/z", -5)};
    EXPECT_EQ(ComputeSpaceSavings(candidates, before, read), 100 + 250);
    EXPECT_EQ(ComputeSpaceSavings({}, before, read), 0);
    EXPECT_EQ(ComputeSpaceSavings(candidates, {}, read), 0);
}

TEST(SpaceSavings, SizesSumWithoutOverflow) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    auto read = [](const std::string&) -> std::optional<int64_t> { return kMax; };
    EXPECT_EQ(ComputeSpaceSavings({{"/a", kMax}, {"/b", kMax}}, {{"/", 0}}, read), kMax);
}

} // namespace
} // namespace bh
