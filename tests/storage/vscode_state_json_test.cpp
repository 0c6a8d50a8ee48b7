/*
 * Checks how the folders VS Code remembers are read: file URIs are decoded into local paths, and
 * two JSON parsers pick folder references out of a recently-opened list and a workspace file. The
 * form passed to DecodeFileUri, Posix or Windows, decides which paths count as absolute and which
 * bytes are accepted. The parsers hand back URIs undecoded, so turning one into a path is a
 * separate step. Unusable input shows up as false or as an empty list.
 */
#include "storage/vscode_file_uri.h"
#include "storage/vscode_state_json.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(VSCodeFileUriTest, PosixPaths) {
    struct TCase {
        const char* Uri;
        const char* Path; // null: refused
    };
    for (const TCase& c : {
             TCase{"file:///home/dev/My%20App", "/home/dev/My App"},
             TCase{"FILE:///home/dev/app/", "/home/dev/app"},
             TCase{"file:///home/dev/a/../b/./c", "/home/dev/b/c"},
             TCase{"file:///tmp/back%5Cslash", "/tmp/back\\slash"},
             TCase{"file:///tmp/%ff%FE", "/tmp/\xff\xfe"},
             TCase{"file:///", "/"},
             TCase{"file://host/share", nullptr},
             TCase{"file:home/dev", nullptr},
             TCase{"vscode-remote://ssh-remote+x/home", nullptr},
             TCase{"file:///tmp/%2", nullptr},
             TCase{"file:///tmp/%zz", nullptr},
             TCase{"file:///tmp/%00x", nullptr},
             TCase{"file://", nullptr},
         }) {
        std::string path = "junk";
        EXPECT_EQ(DecodeFileUri(c.Uri, TFileUriForm::Posix, path), c.Path != nullptr) << c.Uri;
        EXPECT_EQ(path, c.Path ? c.Path : "") << c.Uri;
    }
}

// The drive letter keeps its case, and a final separator survives only in the root c:\. Both
// spellings of a network share are refused, as is a path without a drive; %ff, which the Posix
// form takes as a raw byte, is refused here.
TEST(VSCodeFileUriTest, WindowsPaths) {
    struct TCase {
        const char* Uri;
        const char* Path;
    };
    for (const TCase& c : {
             TCase{"file:///c%3A/Users/dev/My%20App", "c:\\Users\\dev\\My App"},
             TCase{"file:///D:/Work/", "D:\\Work"},
             TCase{"file:///c%3A/", "c:\\"},
             TCase{"file:///c%3A/a/../b", "c:\\b"},
             TCase{"file:////server/share", nullptr},
             TCase{"file://server/share", nullptr},
             TCase{"file:///Users/dev", nullptr},
             TCase{"file:///c%3A/a%", nullptr},
             TCase{"file:///c%3A/%ff", nullptr},
         }) {
        std::string path = "junk";
        EXPECT_EQ(DecodeFileUri(c.Uri, TFileUriForm::Windows, path), c.Path != nullptr) << c.Uri;
        EXPECT_EQ(path, c.Path ? c.Path : "") << c.Uri;
    }
}

TEST(VSCodeStateJsonTest, RecentlyOpenedEntries) {
    const std::string json = R"({"entries":[
        {"folderUri":"file:///a"},
        {"folderUri":"vscode-remote://x/b","remoteAuthority":"ssh-remote+x"},
        {"workspace":{"id":"1","configPath":"file:///w.code-workspace"}},
        {"workspace":"not an object"},
        {"fileUri":"file:///f.txt"},
        7,
        {"folderUri":"file:///c","label":"x"}]})";
    const auto entries = ParseRecentlyOpenedEntries(json, 100);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Uri, "file:///a");
    EXPECT_EQ(entries[1].Kind, TRecentlyOpenedEntry::Workspace);
    EXPECT_EQ(entries[1].Uri, "file:///w.code-workspace");
    EXPECT_EQ(entries[2].Uri, "file:///c");
    // The limit counts kept entries, not elements read: the second kept entry is the third
    // element, behind the skipped remote folder.
    EXPECT_EQ(ParseRecentlyOpenedEntries(json, 2).size(), 2u);
    EXPECT_TRUE(ParseRecentlyOpenedEntries(json, 100, [] { return true; }).empty());
    for (const char* bad : {"", "[]", "{\"entries\":{}}", "{\"entries\":[", "{} {}", "{\"entries\":[]} x"})
        EXPECT_TRUE(ParseRecentlyOpenedEntries(bad, 100).empty()) << bad;
}

TEST(VSCodeStateJsonTest, WorkspaceFileFolders) {
    // An entry with neither path nor uri is dropped, and an empty path gives way to uri, so four
    // entries yield three folders.
    const std::string text = R"({
        // the project
        "folders": [
            {"path": ".."},
            {"uri": "file:///other"},
            {"name": "nothing"},
            {"path": "", "uri": "file:///third"}, /* trailing comma */
        ],
        "settings": {},
    })";
    const auto folders = ParseWorkspaceFolderEntries(text);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].Kind, TWorkspaceFolderEntry::Path);
    EXPECT_EQ(folders[0].Value, "..");
    EXPECT_EQ(folders[1].Kind, TWorkspaceFolderEntry::Uri);
    EXPECT_EQ(folders[2].Value, "file:///third");
    EXPECT_TRUE(ParseWorkspaceFolderEntries("{\"folders\": [ /* open").empty());
}

} // namespace
} // namespace bh
