#include "apps/reclaimable_catalogue.h"
#include "apps/tool_caches_spotify.h"
#include "reclaimable_test_support.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/analysis_target.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

TEST(SpotifyConfiguredCacheTest, OnlyADataCacheOutsideProtectedFolders) {
    test::TempFolder disk;
    const std::string H = disk.MakeFolder("home");
    for (const char* folder : {"home/.cache/spotify/Data/00", "home/.cache/spotify/Data/01",
                               "home/music/Data/0a", "home/music/Data/0b", "home/offline/Storage/0a",
                               "home/offline/Storage/0b", "home/plain/Data/cache"})
        disk.MakeFolder(folder);
    const std::string prefs = disk / "home/.config/spotify/prefs";
    TLinuxLocations locations;
    locations.Home = H;
    locations.CacheHome = H + "/.cache";
    locations.ProtectedFolders = {H, H + "/.cache", "/"};
    TAnalysisTargetPtr target =
        TAnalysisTarget::Create(disk.Path(), TNameComparison::Exact,
                                {.VolumeRoot = "/", .FileSystemName = "ext4", .LinuxLocations = locations});
    auto root = test::TreeOf(disk.Path());

    struct Case {
        std::string Location;
        Paths Added;
    };
    const Case cases[] = {
        {H + "/music", {H + "/music/Data"}},
        {H + "/music/Data/", {H + "/music/Data"}},
        {H + "/offline/Storage", {}}, // offline music is never a cache
        {H + "/plain", {}},           // no cache layout
        {H, {}},                      // the home folder itself
        {H + "/.cache", {}},
        {"/", {}},
        {"", {}},
        {"relative/music", {}},
    };
    for (const Case& c : cases) {
        disk.WriteFile("home/.config/spotify/prefs", "storage.location=\"" + c.Location + "\"\n");
        auto builder = CreateReclaimableDataBuilder(rdkSpotifyCache);
        AddSpotifyConfiguredCache(*builder, root.get(), *target, prefs);
        EXPECT_EQ(builder->ToInfo().Paths, c.Added) << c.Location;
    }
    EXPECT_TRUE(IsProtectedSpotifyLocation(H + "/", *target));
    EXPECT_FALSE(IsProtectedSpotifyLocation(H + "/music", *target));

    // A configured location that is the default cache counts once.
    disk.WriteFile("home/.config/spotify/prefs", "storage.location=\"" + H + "/.cache/spotify\"\n");
    auto builder = CreateReclaimableDataBuilder(rdkSpotifyCache);
    builder->AddFolder(FindIndexedFolder(root.get(), H + "/.cache/spotify/Data"));
    AddSpotifyConfiguredCache(*builder, root.get(), *target, prefs);
    EXPECT_EQ(builder->ToInfo().Paths, Paths{H + "/.cache/spotify/Data"});
}

} // namespace
} // namespace bh
