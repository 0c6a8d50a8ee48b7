/*
 * Checks the 64-bit keys that stand for paths, first against the digests of the xxhsum tool and
 * then against each other. A path is hashed without one trailing separator, and under folded keys
 * also without regard to case. Keys built from a folder's prefix and a child's name have to equal
 * those of the joined path. The last tests shorten keys to between three and eight bytes and look
 * for the smallest size that still tells a set of keys apart.
 */
#include "platform/text.h"
#include "savedscans/path_hash.h"
#include "savedscans/scan_file_builder.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <regex>

namespace bh {
namespace {

// The digest's bytes in their canonical order, as hexadecimal.
std::string DigestHex(uint64_t key) {
    // The lowest byte is written first. The empty text's key 0x99E9D85137DB46EF therefore reads
    // EF46DB3751D8E999.
    std::string hex;
    for (int i = 0; i < 8; ++i)
        hex += PathHashToHex((key >> (8 * i)) & 0xFF, 2);
    return hex;
}

TEST(PathHash, DigestsEqualThoseOfXxhsum) {
    test::TempFolder folder;
    const char* paths[] = {"",
                           "/home/anna",
                           "/home/anna/Makefile",
                           "/home/anna/makefile",
                           "/mnt/d/caf\xE9/\xFF\xFE",
                           "/srv/données/目录"};
    for (const char* path : paths) {
        // The tool hashes a file's contents, so the path's bytes become the whole file. None of
        // these paths ends in a slash, which ComputePathHash would leave out and the tool would
        // not.
        const std::string file = folder.WriteFile("key", path);
        const test::ToolResult result = test::RunTool({"xxhsum", "-H1", file});
        ASSERT_EQ(result.ExitCode, 0) << result.Output;
        // "<16 hex digits>  <file>", after whatever progress it wrote.
        std::smatch match;
        // The pattern takes lower-case digits, as the tool prints them; they are raised to upper
        // case below to match DigestHex.
        ASSERT_TRUE(std::regex_search(result.Output, match, std::regex("([0-9a-f]{16})  "))) << result.Output;
        EXPECT_EQ(UpperCaseAscii(match[1].str()), DigestHex(ComputePathHash(path, TPathKeys::KeepCase)))
            << path;
    }
    // The empty text's digest, as xxhsum prints it.
    EXPECT_EQ(DigestHex(ComputePathHash("", TPathKeys::KeepCase)), "EF46DB3751D8E999");
}

TEST(PathHash, OneTrailingSeparatorIsLeftOut) {
    // Without its separator the root is the empty text, so both share one key.
    EXPECT_EQ(ComputePathHash("/", TPathKeys::KeepCase), ComputePathHash("", TPathKeys::KeepCase));
    EXPECT_EQ(ComputePathHash("/data/", TPathKeys::KeepCase), ComputePathHash("/data", TPathKeys::KeepCase));
    EXPECT_NE(ComputePathHash("/data//", TPathKeys::KeepCase), ComputePathHash("/data", TPathKeys::KeepCase));
}

TEST(PathHash, CaseCountsOnlyWhenKeysKeepIt) {
    EXPECT_NE(ComputePathHash("/src/Makefile", TPathKeys::KeepCase),
              ComputePathHash("/src/makefile", TPathKeys::KeepCase));
    EXPECT_EQ(ComputePathHash("/src/Makefile", TPathKeys::Folded),
              ComputePathHash("/src/makefile", TPathKeys::Folded));
    // Folding reaches beyond ASCII, here to "é" and "ä".
    EXPECT_EQ(ComputePathHash("/Données/Ärger", TPathKeys::Folded),
              ComputePathHash("/DONNÉES/ärger", TPathKeys::Folded));
    // Bytes that are not UTF-8 stay apart.
    EXPECT_NE(ComputePathHash("/x\xE9", TPathKeys::Folded), ComputePathHash("/x\xE8", TPathKeys::Folded));
    // Folding goes to upper case, so a folded key equals the case-keeping key of the upper-case
    // path.
    EXPECT_EQ(DigestHex(ComputePathHash("/src/makefile", TPathKeys::Folded)),
              DigestHex(ComputePathHash("/SRC/MAKEFILE", TPathKeys::KeepCase)));
}

// A folder's start hashed once, then each name: the keys of the joined
// paths, across XXH64's 32-byte stripes, under both keys, and for names that
// leave a separator to drop.
TEST(PathHash, ChildKeysEqualThoseOfTheirWholePaths) {
    // This prefix has 76 bytes, two full stripes and 12 bytes over. With the 40-byte name the path
    // has 116, three stripes and 20 bytes over, so the name completes a stripe begun by the
    // prefix.
    const std::string longFolder = "/srv/" + std::string(70, 'd') + "/";
    const char* prefixes[] = {"", "/", "/home/anna/", "/Données/", "/x\xE9/", longFolder.c_str()};
    const std::string longName(40, 'n');
    // An empty name leaves the prefix's own slash at the end: "/home/anna/" with "" has to give
    // the key of "/home/anna".
    const char* names[] = {"a", "Makefile", "makefile", "目录", "\xFF\xFE", "", "sub/", longName.c_str()};
    for (TPathKeys keys : {TPathKeys::KeepCase, TPathKeys::Folded}) {
        for (const char* prefix : prefixes) {
            TChildPathHashes children(prefix, keys);
            for (int round = 0; round < 2; ++round) // each name from the same start again
                for (const char* name : names)
                    EXPECT_EQ(children.Of(name), ComputePathHash(std::string(prefix) + name, keys))
                        << prefix << " + " << name << (keys == TPathKeys::Folded ? " folded" : "");
        }
    }
}

TEST(PathHash, TruncationKeepsTheDigestsLastBytes) {
    const std::string path = "/home/anna/notes.txt";
    const uint64_t key = ComputePathHash(path, TPathKeys::KeepCase);
    const std::string digest = test::CanonicalDigest(path, true);
    // The digest's last bytes are the key's highest ones. For size 3 the low three bytes of the
    // result have to match the digest from its sixth byte on.
    for (uint8_t size = 3; size <= 8; ++size) {
        const uint64_t truncated = TruncatePathHash(key, size);
        std::string stored;
        for (int i = 0; i < size; ++i)
            stored.push_back(static_cast<char>(truncated >> (8 * i)));
        EXPECT_EQ(stored, digest.substr(8 - size)) << int{size};
    }
    // 2 and 9 lie just outside the accepted range of 3 to 8.
    for (uint8_t size : {0, 2, 9}) {
        try {
            TruncatePathHash(key, size);
            ADD_FAILURE() << int{size};
        } catch (const EArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.Message(), "Invalid hash size: " + std::to_string(size));
        }
    }
}

TEST(PathHash, SelectHashSizeFindsTheFewestBytesThatKeepKeysApart) {
    struct TCase {
        std::vector<uint64_t> Keys;
        uint8_t Size;
    };
    // Keys are told apart from their highest byte down, and 3 is the least size even for no key or
    // one. In the last case two keys share the five bytes 11 22 33 44 55 and part at the sixth,
    // hence 6.
    const TCase cases[] = {
        {{}, 3},
        {{0x1122334455667788}, 3},
        {{0x1100000000000000, 0x2200000000000000}, 3},
        {{0x1122330000000000, 0x1122340000000000}, 3},
        {{0x1122334400000000, 0x1122334500000000}, 4},
        {{0x1122334455667700, 0x11223344556677FF}, 8},
        {{0x1122334455667788, 0x0000000000000001, 0x1122334455000000}, 6},
    };
    for (const TCase& c : cases) {
        // SelectHashSize sorts the list it is given, so it gets a copy of the constant case.
        std::vector<uint64_t> keys = c.Keys;
        EXPECT_EQ(SelectHashSize(keys), c.Size);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
    // Equal keys cannot be separated even by all eight bytes, so the call throws and names the
    // repeated key, here 5.
    std::vector<uint64_t> equal = {7, 5, 5};
    try {
        SelectHashSize(equal);
        ADD_FAILURE();
    } catch (const ESavedScanPathHashCollision& e) {
        EXPECT_EQ(e.GetPathHash(), 5u);
        EXPECT_EQ(e.Message(), "Saved scan contains a duplicate 64-bit path hash: 0000000000000005");
    }
}

} // namespace
} // namespace bh
