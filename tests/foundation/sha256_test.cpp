#include "foundation/sha256.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// sha256sum of the same bytes, written to a file.
std::string SystemSha256(const test::TempFolder& folder, const std::string& bytes) {
    const std::string path = folder.WriteFile("input", bytes);
    const test::ToolResult result = test::RunTool({"sha256sum", path});
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    return result.Output.substr(0, 64);
}

// The processor's rounds (where it has them) and the portable ones.
TEST(Sha256, MatchesSha256sumAcrossBlockBoundaries) {
    test::TempFolder folder;
    // Lengths around the 55/56/64-byte padding edges, and more than a block.
    for (size_t length : {0u, 1u, 3u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u, 70000u}) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        const std::string expected = SystemSha256(folder, bytes);
        for (TSha256Rounds rounds : {TSha256Rounds::srFastest, TSha256Rounds::srPortable}) {
            TSha256 hash(rounds);
            hash.Update(bytes);
            EXPECT_EQ(hash.FinalHex(), expected)
                << length << (rounds == TSha256Rounds::srPortable ? " portable" : "");
        }
    }
}

TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
    const std::string text = std::string("state\0line", 10) + std::string(200, 'x');
    TSha256 pieces;
    for (size_t at = 0; at < text.size(); at += 7)
        pieces.Update(std::string_view(text).substr(at, 7));
    EXPECT_EQ(pieces.FinalHex(), Sha256Hex(text));
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace bh
