/*
 * Runs ExtractPeIcon on a DLL built with real resource tools and on damaged copies of it. SetUp
 * builds the DLL for each test and keeps its bytes in fBytes; without the tools the tests are
 * skipped. Good images are compared with wrestool's output and the source icon file. The damaged
 * ones are made by walking the resource tree from ResourceRoot with U32 and overwriting single
 * fields with PutU32.
 */
#include "apps/icons/pe_icon_resources.h"
#include "icons_test_support.h"

#include <gtest/gtest.h>

namespace bh::test {
namespace {

// The order counts: image i has colour i and is 16 * (i + 1) pixels wide.
const std::vector<QColor> kColors = {QColor(200, 30, 30), QColor(30, 200, 30), QColor(30, 30, 200)};

uint32_t U32(const std::string& bytes, size_t at) {
    // The cast to uint8_t comes first because a signed char of 0x80 or more would otherwise spread
    // its sign over the higher bytes.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}
uint16_t U16(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}
void PutU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i) & 0xFF);
}

// The file offset of the resource root, from the ".rsrc" section header.
size_t ResourceRoot(const std::string& dll) {
    const size_t pe = U32(dll, 0x3C);
    // The section table follows the 4 byte signature, the 20 byte file header and the optional
    // header, whose size is stored at pe + 20. The number of sections is at pe + 6.
    const size_t sections = pe + 24 + U16(dll, pe + 20);
    for (size_t i = 0; i < U16(dll, pe + 6); ++i) {
        // Section headers are 40 bytes long and hold the file offset of their data at byte 20.
        const size_t header = sections + i * 40;
        if (dll.compare(header, 5, ".rsrc") == 0)
            return U32(dll, header + 20);
    }
    ADD_FAILURE() << "no .rsrc section";
    return 0;
}

class PeIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveResourceTools())
            GTEST_SKIP() << "binutils-mingw-w64 and icoutils are not installed";
        fDll = BuildIconDll(fFolder, kColors);
        fBytes = ReadBytes(fDll.DllPath);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // fBytes having content.
        ASSERT_FALSE(fBytes.empty());
    }

    TempFolder fFolder;
    ResourceDll fDll;
    std::string fBytes;
};

TEST_F(PeIconTest, GroupsAreAssembledAsWrestoolExtractsThem) {
    // Index 0 is the named group (names come first), index 1 and id 7 the other.
    const struct {
        int32_t Index;
        const char* Name;
    } cases[] = {{0, "MAINICON"}, {1, "7"}, {-7, "7"}};
    for (const auto& c : cases) {
        std::string ico;
        ASSERT_EQ(ExtractPeIcon(fBytes, c.Index, ico), TPeIconError::None) << c.Index;
        const std::string expected = WrestoolGroupIcon(fDll.DllPath, c.Name);
        // wrestool pads its copy with zeros after the last image.
        ASSERT_GE(expected.size(), ico.size());
        EXPECT_EQ(expected.substr(0, ico.size()), ico) << c.Index;
        EXPECT_EQ(expected.find_first_not_of('\0', ico.size()), std::string::npos);
        // The same images as the icon file the resources were made from.
        EXPECT_EQ(ico, ReadBytes(fDll.IcoPath)) << c.Index;
    }
    std::string ico;
    ExtractPeIcon(fBytes, 0, ico);
    const std::vector<QImage> images = ReadIcoImages(ico);
    ASSERT_EQ(images.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(images[i].width(), int(16 * (i + 1)));
        EXPECT_EQ(images[i].pixelColor(4, 4).rgb(), kColors[i].rgb());
    }
}

TEST_F(PeIconTest, MissingGroupsAndNonExecutablesGiveNothing) {
    // The old content shows that a failed call empties the output and does not leave it as it was.
    std::string ico = "stale";
    EXPECT_EQ(ExtractPeIcon(fBytes, 2, ico), TPeIconError::NoIcon);
    EXPECT_TRUE(ico.empty());
    EXPECT_EQ(ExtractPeIcon(fBytes, -8, ico), TPeIconError::NoIcon);
    // INT32_MIN has no positive counterpart in 32 bits, so it cannot simply be negated into a
    // resource id.
    EXPECT_EQ(ExtractPeIcon(fBytes, INT32_MIN, ico), TPeIconError::NoIcon);
    EXPECT_EQ(ExtractPeIcon(ReadBytes(fDll.IcoPath), 0, ico), TPeIconError::NotPe);
    EXPECT_EQ(ExtractPeIcon(std::string(kMaxPeImageSize + 1, 'M'), 0, ico), TPeIconError::NotPe);
}

TEST_F(PeIconTest, TruncatedImagesAreRefused) {
    // Cut anywhere inside the resources: never an icon, never a read past the end.
    const size_t root = ResourceRoot(fBytes);
    // Directory entries are 8 bytes long, so steps of 7 make the cuts fall on each position within
    // an entry in turn.
    for (size_t length = 0; length < fBytes.size(); length += 7) {
        std::string ico;
        const TPeIconError error = ExtractPeIcon(std::string_view(fBytes).substr(0, length), 0, ico);
        // Without the whole 16 byte root header no icon can be found. Beyond it a cut may spare
        // everything the icon needs, so success is allowed there.
        if (length < root + 16) {
            EXPECT_NE(error, TPeIconError::None) << length;
        }
        if (error != TPeIconError::None) {
            EXPECT_TRUE(ico.empty());
        }
    }
    std::string ico;
    // Four bytes past the root header cut its first 8 byte entry in half.
    EXPECT_EQ(ExtractPeIcon(std::string_view(fBytes).substr(0, root + 20), 0, ico), TPeIconError::Truncated);
    // An image whose data entry claims more than its section holds.
    std::string patched = fBytes;
    // Each directory is a 16 byte header followed by entries, with the target offset in an entry's
    // second four bytes. The top bit marks a subdirectory and is masked off. The walk goes from
    // type to icon to language, whose target is the data entry with the size at byte 4.
    const size_t iconType = root + (U32(patched, root + 16 + 4) & 0x7FFFFFFF);
    const size_t firstIcon = root + (U32(patched, iconType + 16 + 4) & 0x7FFFFFFF);
    const size_t data = root + U32(patched, firstIcon + 16 + 4);
    PutU32(patched, data + 4, 0x7FFFFFF0);
    EXPECT_EQ(ExtractPeIcon(patched, 0, ico), TPeIconError::Truncated);
}

TEST_F(PeIconTest, LoopingDirectoriesAreRefused) {
    const size_t root = ResourceRoot(fBytes);
    // The root's entries: RT_ICON (3) first, then RT_GROUP_ICON (14).
    ASSERT_EQ(U32(fBytes, root + 16), 3u);
    ASSERT_EQ(U32(fBytes, root + 24), 14u);
    std::string toRoot = fBytes;
    // The top bit with offset 0 makes the group type's subdirectory the root itself.
    PutU32(toRoot, root + 24 + 4, 0x80000000u);
    std::string ico;
    EXPECT_EQ(ExtractPeIcon(toRoot, 0, ico), TPeIconError::Loop);

    // A group's language level pointing back at the group directory.
    std::string toParent = fBytes;
    const uint32_t groupType = U32(toParent, root + 24 + 4) & 0x7FFFFFFF;
    PutU32(toParent, root + groupType + 16 + 4, 0x80000000u | groupType);
    EXPECT_EQ(ExtractPeIcon(toParent, 0, ico), TPeIconError::Loop);
    EXPECT_TRUE(ico.empty());
}

} // namespace
} // namespace bh::test
