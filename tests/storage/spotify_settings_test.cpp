/*
 * Checks how Spotify's storage folder is found and recognised. The first test extracts the
 * configured location from the text of a prefs file, and the second reads real files and turns
 * that location into an absolute path. The third classifies a folder by its path and by the
 * subfolders the scan found in it. Reading clears its result on failure, so the tests put a stale
 * value there first.
 */
#include "scan/scan_fixture.h"
#include "storage/spotify_settings.h"
#include "storage/storage_test_support.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(ExtractSpotifyStorageLocationTest, ReadsTheFirstLocationLine) {
    struct TCase {
        std::string Text, Expected;
    };
    for (const TCase& c : {
             TCase{"a=1\r\nstorage.location=\"D:\\\\Spotify Cache\"\r\n", "D:\\Spotify Cache"},
             TCase{"  Storage.Location=  /data/spotify  \nstorage.location=/second", "/data/spotify"},
             TCase{"storage.location=\"/a \\\"b\\\"\"", "/a \"b\""},
             TCase{"storage.location=\"", "\""},
             TCase{"xstorage.location=/no\nstorage.size=1", ""},
             TCase{"", ""},
         })
        EXPECT_EQ(ExtractSpotifyStorageLocation(c.Text), c.Expected) << c.Text;
}

TEST(TryReadSpotifyConfiguredStorageTest, NormalisesTheConfiguredFolder) {
    test::TempFolder folder;
    const TSettingsReadContext context = MakeLinuxSettingsReadContext();
    std::string result = "stale";
    std::string prefs =
        folder.WriteFile("spotify/prefs", "autologin=true\nstorage.location=\"/data/spotify/\"\n");
    EXPECT_TRUE(TryReadSpotifyConfiguredStorage(prefs, "/home/ann", context, result));
    EXPECT_EQ(result, "/data/spotify");
    // A relative location is resolved against the folder of the prefs file, not the working
    // directory.
    prefs = folder.WriteFile("relative/prefs", "storage.location=Cache\n");
    EXPECT_TRUE(TryReadSpotifyConfiguredStorage(prefs, "/home/ann", context, result));
    EXPECT_EQ(result, folder / "relative/Cache");
    // The tilde stands for the home folder passed in.
    prefs = folder.WriteFile("home/prefs", "storage.location=~/Music/Spotify\n");
    EXPECT_TRUE(TryReadSpotifyConfiguredStorage(prefs, "/home/ann", context, result));
    EXPECT_EQ(result, "/home/ann/Music/Spotify");

    // Five files must be refused: no location line, a FIFO, a link to the valid prefs file read
    // above, an empty file and one that is too large. The large one starts with a valid location
    // and is 22 bytes over 1 MiB, so only its size can rule it out.
    for (const std::string name : {"none/prefs", "fifo/prefs", "link/prefs", "empty/prefs", "big/prefs"}) {
        if (name == "none/prefs")
            folder.WriteFile(name, "storage.size=5\n");
        else if (name == "fifo/prefs")
            folder.MakeFolder("fifo"), test::MakeFifo(folder / name);
        else if (name == "link/prefs")
            folder.MakeFolder("link"), test::MakeSymlink(folder / "spotify/prefs", folder / name);
        else if (name == "empty/prefs")
            folder.WriteFile(name, "");
        else
            folder.WriteFile(name, "storage.location=/big\n" + std::string(1024 * 1024, '#'));
        result = "stale";
        EXPECT_FALSE(TryReadSpotifyConfiguredStorage(folder / name, "/home/ann", context, result)) << name;
        EXPECT_EQ(result, "") << name;
    }
}

TEST(SpotifyStorageFolderTest, ClassifiesByNameAndCacheLayout) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* data = test::AddFolder(root.get(), "Data");
    test::AddFolder(data, "0a");
    // One subfolder with a hex name is not enough evidence of a cache.
    EXPECT_FALSE(HasHexNamedCacheFolders(data));
    EXPECT_EQ(ClassifySpotifyStorageFolder("/scan/Data", data), TSpotifyStorageKind::Unrecognised);
    test::AddFolder(data, "zz");
    test::AddFolder(data, "abc");
    test::AddFolder(data, "FF");
    // Of 0a, zz, abc and FF, two are two-digit hex names, in either case of letters, and the
    // others don't spoil the match.
    EXPECT_TRUE(HasHexNamedCacheFolders(data));
    EXPECT_EQ(ClassifySpotifyStorageFolder("/scan/Data/", data), TSpotifyStorageKind::Cache);
    EXPECT_EQ(ClassifySpotifyStorageFolder("/scan/data", data), TSpotifyStorageKind::Cache);
    // The same subfolders under another name are not a cache, so name and layout must both agree.
    EXPECT_EQ(ClassifySpotifyStorageFolder("/scan/Cache", data), TSpotifyStorageKind::Unrecognised);
    EXPECT_EQ(ClassifySpotifyStorageFolder("/scan/Data", nullptr), TSpotifyStorageKind::Unrecognised);
    // This path is recognised by itself, without a scanned folder.
    EXPECT_EQ(ClassifySpotifyStorageFolder("/home/ann/.cache/spotify/storage", nullptr),
              TSpotifyStorageKind::OfflineStorage);
    EXPECT_FALSE(HasHexNamedCacheFolders(nullptr));
}

} // namespace
} // namespace bh
