#include "platform/text.h"
#include "volume/ntfs_name_table.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

std::vector<uint8_t> LittleEndian(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

TEST(NtfsNameTableTest, UtfEightAndSixteenFormsHashAlike) {
    for (const std::u16string& name : {std::u16string(u"plain.txt"), std::u16string(u"Ünïcödé – 日本語"),
                                       std::u16string(u"emoji 😀 pair"), std::u16string(u"")}) {
        std::vector<uint8_t> bytes = LittleEndian(name);
        EXPECT_EQ(TNtfsNameTable::HashUtf16(bytes.data(), name.size()),
                  TNtfsNameTable::HashUtf8(Utf16ToUtf8(name)));
    }
    // An unpaired surrogate stands for U+FFFD, as in the converted name.
    std::u16string lone = u"a?b";
    lone[1] = 0xD800;
    std::vector<uint8_t> bytes = LittleEndian(lone);
    EXPECT_EQ(TNtfsNameTable::HashUtf16(bytes.data(), lone.size()), TNtfsNameTable::HashUtf8("a\xEF\xBF\xBD"
                                                                                             "b"));
    EXPECT_NE(TNtfsNameTable::HashUtf8("Readme"), TNtfsNameTable::HashUtf8("README"));
}

TEST(NtfsNameTableTest, PositionsStayWhileTheIndexGrows) {
    TNtfsNameTable table;
    std::vector<int32_t> indexes;
    for (int i = 0; i < 5000; ++i)
        indexes.push_back(table.Intern("name " + std::to_string(i)));
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(indexes[i], i);
        EXPECT_EQ(table.Intern("name " + std::to_string(i)), i);
        EXPECT_EQ(table[i], "name " + std::to_string(i));
    }
    EXPECT_EQ(table.Count(), 5000u);
    EXPECT_EQ(table.Intern(""), 5000);
    EXPECT_EQ(table.At(5000), "");
}

} // namespace
} // namespace bh
