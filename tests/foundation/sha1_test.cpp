/*
 * Compares Sha1Hex with the system's sha1sum on generated bytes, then checks that TSha1 gives the
 * same digest when fed in pieces.
 */
#include "foundation/sha1.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(Sha1, MatchesSha1sumAcrossBlockBoundariesAndInPieces) {
    test::TempFolder folder;
    // Lengths around the 55/56/64-byte padding edges, and more than a block.
    for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 70000u}) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        const test::ToolResult system = test::RunTool({"sha1sum", folder.WriteFile("input", bytes)});
        ASSERT_EQ(system.ExitCode, 0) << system.Output;
        // sha1sum prints 40 hex digits before the file name.
        EXPECT_EQ(Sha1Hex(bytes), system.Output.substr(0, 40)) << length;
        TSha1 pieces;
        // 7 does not divide the block size of 64, so pieces straddle block boundaries: the tenth
        // covers bytes 63 to 69.
        for (size_t at = 0; at < bytes.size(); at += 7)
            pieces.Update(std::string_view(bytes).substr(at, 7));
        EXPECT_EQ(pieces.FinalHex(), Sha1Hex(bytes)) << length;
    }
}

} // namespace
} // namespace bh
