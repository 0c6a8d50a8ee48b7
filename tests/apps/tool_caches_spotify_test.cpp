/*
 * Writes a Spotify prefs file for each configured location and checks which folder is added to the
 * reclaimable data. The folders are made first and indexed once; the prefs are rewritten and read
 * afresh for each case. A location has to pass three tests: it is not a protected folder, it leads
 * to a Data folder, and that folder has the layout of a cache.
 */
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
    const std::string h = disk.MakeFolder("home");
    // offline/Storage has the same subfolders as music/Data, so its name is what rules it out.
    // plain/Data has the right name but lacks the two-character subfolders.
    for (const char* folder : {"home/.cache/spotify/Data/00", "home/.cache/spotify/Data/01",
                               "home/music/Data/0a", "home/music/Data/0b", "home/offline/Storage/0a",
                               "home/offline/Storage/0b", "home/plain/Data/cache"})
        disk.MakeFolder(folder);
    const std::string prefs = disk / "home/.config/spotify/prefs";
    TLinuxLocations locations;
    locations.Home = h;
    locations.CacheHome = h + "/.cache";
    locations.ProtectedFolders = {h, h + "/.cache", "/"};
    TAnalysisTargetPtr target =
        TAnalysisTarget::Create(disk.Path(), TNameComparison::Exact,
                                {.VolumeRoot = "/", .FileSystemName = "ext4", .LinuxLocations = locations});
    // Has to follow the folder creation above, as the lookups go through this tree.
    auto root = test::TreeOf(disk.Path());

    struct Case {
        std::string Location;
        Paths Added;
    };
    // Data is appended when the location does not end in it: music and music/Data/ both give
    // music/Data, without the trailing slash.
    const Case cases[] = {
        {h + "/music", {h + "/music/Data"}},
        {h + "/music/Data/", {h + "/music/Data"}},
        {h + "/offline/Storage", {}}, // offline music is never a cache
        {h + "/plain", {}},           // no cache layout
        {h, {}},                      // the home folder itself
        {h + "/.cache", {}},
        {"/", {}},
        {"", {}},
        {"relative/music", {}},
    };
    for (const Case& c : cases) {
        disk.WriteFile("home/.config/spotify/prefs", "storage.location=\"" + c.Location + "\"\n");
        // A new builder for each case, so that paths added by one do not show up in the next.
        auto builder = CreateReclaimableDataBuilder(rdkSpotifyCache);
        AddSpotifyConfiguredCache(*builder, root.get(), *target, prefs);
        EXPECT_EQ(builder->ToInfo().Paths, c.Added) << c.Location;
    }
    EXPECT_TRUE(IsProtectedSpotifyLocation(h + "/", *target));
    // Protection covers the listed folder itself and not what lies in it: the home folder is
    // protected, music inside it is not. A trailing slash makes no difference.
    EXPECT_FALSE(IsProtectedSpotifyLocation(h + "/music", *target));

    // A configured location that is the default cache counts once.
    disk.WriteFile("home/.config/spotify/prefs", "storage.location=\"" + h + "/.cache/spotify\"\n");
    auto builder = CreateReclaimableDataBuilder(rdkSpotifyCache);
    // The default cache is added first, as a plain folder. The configured location then leads to
    // the same Data folder, which must not appear a second time.
    builder->AddFolder(FindIndexedFolder(root.get(), h + "/.cache/spotify/Data"));
    AddSpotifyConfiguredCache(*builder, root.get(), *target, prefs);
    EXPECT_EQ(builder->ToInfo().Paths, Paths{h + "/.cache/spotify/Data"});
}

} // namespace
} // namespace bh
