/*
 * Checks how Windows file attributes are worked out from a Unix entry's name, kind, mode and
 * sizes. The rows of one table go through SynthesizeFileAttributes, and the result must equal the
 * whole expected mask, so an extra bit fails as much as a missing one.
 */
#include "platform/file_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace bh {
namespace {

struct AttributeCase {
    const char* Name;
    TFileKind Kind;
    // Read-only follows the owner's write bit alone: 0466 counts as read-only although group and
    // others may write, while 0200 does not.
    uint32_t Mode;
    uint64_t Size;
    // Less than Size marks a regular file as sparse ("holes" has 4096 of 1048576 bytes). A link
    // with 0 of 40 and a folder with 0 of 60 are not marked.
    uint64_t Allocated;
    bool Compressed;
    uint32_t Expected;
};

TEST(SynthesizeFileAttributes, FollowsTheTable) {
    const AttributeCase cases[] = {
        {"plain", fkFile, S_IFREG | 0644, 10, 4096, false, FILE_ATTRIBUTE_NORMAL},
        {"empty", fkFile, S_IFREG | 0644, 0, 0, false, FILE_ATTRIBUTE_NORMAL},
        {"dir", fkDirectory, S_IFDIR | 0755, 4096, 4096, false, FILE_ATTRIBUTE_DIRECTORY},
        {".git", fkDirectory, S_IFDIR | 0755, 4096, 4096, false,
         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
        {"link", fkSymbolicLink, S_IFLNK | 0777, 40, 0, false, FILE_ATTRIBUTE_REPARSE_POINT},
        {"holes", fkFile, S_IFREG | 0644, 1 << 20, 4096, false, FILE_ATTRIBUTE_SPARSE_FILE},
        {"tmpfsdir", fkDirectory, S_IFDIR | 0755, 60, 0, false, FILE_ATTRIBUTE_DIRECTORY},
        {"packed", fkFile, S_IFREG | 0644, 100, 4096, true, FILE_ATTRIBUTE_COMPRESSED},
        {"locked", fkFile, S_IFREG | 0444, 1, 4096, false, FILE_ATTRIBUTE_READONLY},
        {"othersonly", fkFile, S_IFREG | 0466, 1, 4096, false, FILE_ATTRIBUTE_READONLY},
        {"ownerwrites", fkFile, S_IFREG | 0200, 1, 4096, false, FILE_ATTRIBUTE_NORMAL},
        {".all", fkFile, S_IFREG | 0400, 9000, 0, true,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SPARSE_FILE |
             FILE_ATTRIBUTE_COMPRESSED},
        {"fifo", fkOther, S_IFIFO | 0644, 0, 0, false, FILE_ATTRIBUTE_NORMAL},
    };
    for (const AttributeCase& c : cases)
        EXPECT_EQ(SynthesizeFileAttributes(c.Name, c.Kind, c.Mode, c.Size, c.Allocated, c.Compressed),
                  c.Expected)
            << c.Name;
}

} // namespace
} // namespace bh
