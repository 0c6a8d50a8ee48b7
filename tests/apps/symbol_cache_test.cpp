/*
 * Checks the three steps by which symbol caches are found: folders out of a symbol path, symbol
 * paths out of settings text, and the marker that makes an indexed folder a cache. The two parsers
 * work on plain text and can yield empty strings, so whoever uses their output has to expect them.
 */
#include "apps/symbol_cache_candidates.h"
#include "apps/symbol_cache_folders.h"
#include "scan/scan_fixture.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

TEST(SymbolCacheTest, FoldersOfASymbolPath) {
    struct Case {
        const char* SymbolPath;
        Paths Folders;
    };
    // In the third case srv gives C:\A because an upstream follows it, cache gives C:\B without
    // needing one, C:\Plain has no prefix and gives nothing, and symsrv skips its DLL name to
    // reach C:\C. In srv**x the store is empty but has an upstream, so an empty folder is listed.
    const Case cases[] = {
        {"srv*C:\\Symbols*https://msdl.microsoft.com/download/symbols", {"C:\\Symbols"}},
        {"srv*C:\\Symbols", {}}, // a store without upstream
        {"SRV*C:\\A*\\\\server\\share;  Cache*C:\\B ; C:\\Plain;symsrv*symsrv.dll*C:\\C*https://x",
         {"C:\\A", "C:\\B", "C:\\C"}},
        {"symsrv*symsrv.dll*C:\\C", {}},
        {"cache*", {""}},
        {";;*;srv**x", {""}},
        {"https://msdl.microsoft.com/download/symbols", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSymbolPathFolders(c.SymbolPath), c.Folders) << c.SymbolPath;
}

TEST(SymbolCacheTest, PathsOfDebugDiagSettings) {
    // One element counts per line, so "no" is passed over. A closing tag before the opening one,
    // or none at all, gives nothing, while an empty element gives an empty string.
    EXPECT_EQ(
        ParseDebugDiagSymbolPaths("\xEF\xBB\xBF<a><Path>srv*C:\\S*http://x?a&amp;b</Path><Path>no</Path>\r\n"
                                  "<Path>one</Path>\n"
                                  "</Path><Path>reversed\n"
                                  "<Path>unclosed\n"
                                  "<Path></Path>"),
        (Paths{"srv*C:\\S*http://x?a&b", "one", ""}));
}

TEST(SymbolCacheTest, AFolderWithTheMarkerAndNoAdminFolder) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* cache = test::AddFolder(root.get(), "cache");
    test::AddFile(cache, "PingMe.TXT", 0);
    TIndexedFolder* managed = test::AddFolder(root.get(), "managed");
    test::AddFile(managed, "pingme.txt", 0);
    test::AddFolder(managed, "000ADMIN");
    // Here the marker is a folder, which must not count; in the first folder a file counts
    // although its name is in another case.
    TIndexedFolder* folderMarker = test::AddFolder(root.get(), "folder-marker");
    test::AddFolder(folderMarker, "pingme.txt");
    EXPECT_TRUE(IsSymbolCacheFolder(cache, "pingme.txt"));
    EXPECT_FALSE(IsSymbolCacheFolder(cache, "cache_clean_interval_s"));
    EXPECT_FALSE(IsSymbolCacheFolder(managed, "pingme.txt"));
    EXPECT_FALSE(IsSymbolCacheFolder(folderMarker, "pingme.txt"));
    EXPECT_FALSE(IsSymbolCacheFolder(nullptr, "pingme.txt"));
}

} // namespace
} // namespace bh
