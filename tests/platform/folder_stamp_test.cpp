// The clock file times are stamped with: a change made before its next value
// carries less than it, one made once that value was reached at least it, so
// that a read that begins then tells the changes it saw from those it may not.

#include "platform/folder_stamp.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>

namespace bh {
namespace {

TEST(FolderStamp, AChangeBeforeTheNextStampTimeCarriesLessAndOneAfterItAtLeastIt) {
    test::TempFolder folder;
    for (int round = 0; round < 20; ++round) {
        const std::string before = "before" + std::to_string(round);
        const std::string after = "after" + std::to_string(round);
        folder.WriteFile(before, "b");
        const FILETIME next = NextFileStampTime();
        WaitForFileStampTime(next);
        folder.WriteFile(after, "a");
        TFolderStamps stamps(folder.Path());
        EXPECT_LT(FileTimeTicks(stamps.Child(before.c_str()).ChangeTime), FileTimeTicks(next)) << round;
        EXPECT_GE(FileTimeTicks(stamps.Child(after.c_str()).ChangeTime), FileTimeTicks(next)) << round;
    }
}

} // namespace
} // namespace bh
