/*
 * Gives literal outputs of docker, conda and go to their parsers and checks the values read. Each
 * parser has its own way to turn input down: a false result, a skipped line, an empty list or a
 * cleared Complete flag. DockerSizes covers the number format that the docker system df lines
 * build on.
 */
#include "apps/tool_caches_parsing.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(ToolCachesParsingTest, DockerSizes) {
    struct Case {
        const char* Text;
        bool Parsed;
        int64_t Bytes;
    };
    // Units with an i count in steps of 1024, the others in steps of 1000: 1.5GiB is 1.5 * 1024 *
    // 1024 * 1024 = 1610612736, while 12kB is 12000.
    const Case cases[] = {
        {"2.3GB (45%)", true, 2300000000},
        {"12kB", true, 12000},
        {"1.5GiB", true, 1610612736},
        {"0B", true, 0},
        {"  7.5MB  ", true, 7500000},
        {"3TiB", true, 3298534883328},
        {"1KiB", true, 1024},
        {"12KB", true, 12000}, // units match in any case
        {"2.5B", true, 2},     // halves to even
        {"3.5B", true, 4},
        {"1e3B", true, 1000},
        {"+4B", true, 4},
        {"12", false, 0},
        {"GB", false, 0},
        {"1,5GB", false, 0},
        {"-1GB", false, -1000000000},
        {"infGB", false, 0},
        {"nanB", false, 0},
        {"99999999999TB", false, 0}, // beyond 64 bits
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int64_t bytes = 0;
        EXPECT_EQ(TryParseDockerSize(c.Text, bytes), c.Parsed) << c.Text;
        // A refused text is checked for its bytes only where the table gives a number. That is
        // -1GB, which returns false but still stores -1000000000, so a caller has to look at the
        // result before using the value.
        if (c.Parsed || c.Bytes) {
            EXPECT_EQ(bytes, c.Bytes) << c.Text;
        }
    }
}

TEST(ToolCachesParsingTest, DockerSystemDfLines) {
    // The reclaimable column of docker system df, one line per type.
    const auto lines = ParseDockerSystemDf("Images|2.3GB (45%)\r\n"
                                           "Containers|0B\n"
                                           "Local Volumes|1.2GB (100%)\n"
                                           "no bar here\n"
                                           " Build Cache | 512MiB\n"
                                           "Images|12XB\n");
    // Three of six lines stay: Containers has 0 bytes, one line has no bar, and 12XB has no known
    // unit.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Type, "Images");
    EXPECT_EQ(lines[0].Bytes, 2300000000);
    EXPECT_EQ(lines[1].Type, "Local Volumes");
    // Blanks around the type and the size are cut. 512MiB is 512 * 1024 * 1024 = 536870912.
    EXPECT_EQ(lines[2].Type, "Build Cache");
    EXPECT_EQ(lines[2].Bytes, 536870912);
    EXPECT_TRUE(ParseDockerSystemDf("").empty());
}

TEST(ToolCachesParsingTest, CondaPackageFolders) {
    // Entries that are not strings are skipped without spoiling the rest, and other keys are
    // ignored.
    EXPECT_EQ(ParseCondaPackageFolders(R"({"pkgs_dirs": ["/opt/conda/pkgs", 3, null, "/home/ann/.conda/pkgs"],
                                          "envs_dirs": ["/x"]})"),
              (std::vector<std::string>{"/opt/conda/pkgs", "/home/ann/.conda/pkgs"}));
    // The text has to be a single object with an array under pkgs_dirs. Anything after that object
    // makes the result empty, even when the object itself is good.
    for (const char* other : {R"({"pkgs_dirs": "/opt/conda/pkgs"})", R"(["/opt/conda/pkgs"])", "not json",
                              R"({"pkgs_dirs": ["/a"]} trailing)", R"({"pkgs_dirs": ["/a"]}{"b": 1})", ""})
        EXPECT_TRUE(ParseCondaPackageFolders(other).empty()) << other;
}

TEST(ToolCachesParsingTest, GoEnvLines) {
    // The lines have no names, so their order tells them apart: build cache first, module cache
    // second.
    TGoEnvLines lines = ParseGoEnvOutput("/home/ann/.cache/go-build\n/home/ann/go/pkg/mod\n");
    EXPECT_TRUE(lines.Complete);
    EXPECT_EQ(lines.Cache, "/home/ann/.cache/go-build");
    EXPECT_EQ(lines.ModCache, "/home/ann/go/pkg/mod");
    EXPECT_FALSE(ParseGoEnvOutput("/home/ann/.cache/go-build\n").Complete);
    // An empty first line still counts as a line, and the last needs no line end. Complete
    // therefore says that both lines came, not that both hold a path.
    lines = ParseGoEnvOutput("\r\n/mod");
    EXPECT_TRUE(lines.Complete);
    EXPECT_EQ(lines.Cache, "");
}

} // namespace
} // namespace bh
