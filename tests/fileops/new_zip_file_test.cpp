// The ZIP command's own archive file: made new under a free name, removed
// only while it is still that file.

#include "fileops/new_zip_file.h"
#include "fileops/zip_files.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using test::EntryExists;

TEST(NewZipFile, AnEntryThatAppearedUnderTheNameIsNeverReplaced) {
    test::TempFolder temp;
    // The name was free when it was chosen; a file and a dangling link took it and the next one since.
    std::string taken = temp.WriteFile("docs/docs.zip", "someone else's");
    test::MakeSymlink(temp / "nowhere", temp / "docs/docs (1).zip");
    TZipFileIdentity made = CreateNewEmptyZipFile(temp / "docs/docs.zip");
    EXPECT_EQ(made.Path, temp / "docs/docs (2).zip");
    EXPECT_EQ(made.Size, 22u);
    EXPECT_EQ(ReadFileBytes(taken).value_or(""), "someone else's");
    EXPECT_FALSE(EntryExists(temp / "nowhere"));
    int64_t compressed = 0, uncompressed = 0;
    int32_t count = -1;
    EXPECT_TRUE(GetZipArchiveTotals(made.Path, compressed, uncompressed, count));
    EXPECT_EQ(count, 0);
    // Readable by others as any new file is (less the umask), not private.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(made.Path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    // Its folders are made on the way.
    EXPECT_EQ(CreateNewEmptyZipFile(temp / "new/deeper/a.zip").Path, temp / "new/deeper/a.zip");
    EXPECT_THROW(CreateNewEmptyZipFile(temp / "docs/docs.zip/inner.zip"), EFCreateError);
}

TEST(NewZipFile, ItGoesOnlyWhileItIsStillTheFileMade) {
    test::TempFolder temp;
    TZipFileIdentity made = CreateNewEmptyZipFile(temp / "a.zip");
    TZipFileIdentity now;
    ASSERT_TRUE(GetZipFileIdentity(temp / "a.zip", now));
    EXPECT_EQ(now.Inode, made.Inode);
    EXPECT_TRUE(DeleteZipFileIfUnchanged(made));
    EXPECT_FALSE(EntryExists(made.Path));
    EXPECT_FALSE(DeleteZipFileIfUnchanged(made));

    // Replaced by another file of the same name, or changed in place: it stays.
    made = CreateNewEmptyZipFile(temp / "b.zip");
    ASSERT_EQ(::unlink(made.Path.c_str()), 0);
    temp.WriteFile("b.zip", std::string(22, 'x'));
    EXPECT_FALSE(DeleteZipFileIfUnchanged(made));
    EXPECT_TRUE(EntryExists(made.Path));
    made = CreateNewEmptyZipFile(temp / "c.zip");
    temp.WriteFile("c.zip", "grown by someone");
    EXPECT_FALSE(DeleteZipFileIfUnchanged(made));
    EXPECT_TRUE(EntryExists(made.Path));
    EXPECT_FALSE(GetZipFileIdentity(temp / "missing.zip", now));
}

} // namespace
} // namespace bh
