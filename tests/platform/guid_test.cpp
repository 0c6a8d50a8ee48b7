/*
 * Checks that new GUIDs are random ones with the right marker bits, and that both text forms keep
 * the field order.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>
#include <regex>

namespace bh {
namespace {

TEST(Guid, NewGuidsAreRandomVersion4AndPrintAsWindowsDoes) {
    TGUID a, b;
    ASSERT_TRUE(CreateGuid(a));
    ASSERT_TRUE(CreateGuid(b));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.IsEmpty());
    EXPECT_EQ(a.Data3 >> 12, 4);
    // The top two bits are binary 10, which is why the pattern below allows only 8, 9, A or B
    // there.
    EXPECT_EQ(a.Data4[0] >> 6, 2);
    EXPECT_TRUE(std::regex_match(
        GuidToString(a),
        std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}")))
        << GuidToString(a);
    TGUID fixed{0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
    EXPECT_EQ(GuidToString(fixed), "{01234567-89AB-CDEF-1032-547698BADCFE}");
    EXPECT_EQ(GuidToHex(fixed), "0123456789ABCDEF1032547698BADCFE");
}

} // namespace
} // namespace bh
