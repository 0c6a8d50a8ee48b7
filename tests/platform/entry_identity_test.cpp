// An entry's identity: a file deleted and another entry made under its name
// is another entry even where the file system gives it the freed inode
// number; the same entry renamed stays itself.

#include "platform/entry_identity.h"
#include "platform/unique_fd.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(EntryIdentityTest, ANewEntryUnderTheNameIsAnotherEvenWithTheSameInode) {
    test::TempFolder temp;
    namespace fs = std::filesystem;
    const std::string item = temp.Path() + "/item";
    struct TCase {
        const char* Name;
        std::function<void()> Change;
        bool Same;
    } cases[] = {
        {"renamed away and back",
         [&] {
             fs::rename(item, item + ".moved");
             fs::rename(item + ".moved", item);
         },
         true},
        {"deleted, a folder made", [&] { fs::remove(item), fs::create_directory(item); }, false},
        {"deleted, a file made", [&] { fs::remove(item), temp.WriteFile("item", "new"); }, false},
    };
    const TUniqueFd folder(::open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const TCase& c : cases) {
        std::error_code ignored;
        fs::remove_all(item, ignored);
        temp.WriteFile("item", "old");
        TEntryIdentity checked, found;
        ASSERT_EQ(ReadEntryIdentityAt(folder.Get(), "item", checked), ERROR_SUCCESS) << c.Name;
        c.Change();
        ASSERT_EQ(ReadEntryIdentityAt(folder.Get(), "item", found), ERROR_SUCCESS) << c.Name;
        EXPECT_EQ(checked.SameEntry(found), c.Same)
            << c.Name << (found.Inode == checked.Inode ? " (the same inode number)" : "");
    }
}

} // namespace
} // namespace bh
