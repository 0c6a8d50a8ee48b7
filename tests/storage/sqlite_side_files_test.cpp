/*
 * Feeds hand-built rollback journals and side files to the code that decides whether a SQLite
 * database may be read while such files lie next to it. The first tests check byte-level rules on
 * strings in memory: header, super-journal name and the record at the journal's end. The fixture
 * then takes whole journals through real files: it writes one, pins the folder, opens the journal
 * through the pin and asks for a verdict, which also depends on whether the named super-journal
 * exists on disk. The last test covers opening itself, where a missing file is a success and
 * anything but a regular file on the expected volume is a failure.
 */
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "storage/sqlite_journal_builder.h"
#include "storage/sqlite_side_files.h"
#include "storage/storage_test_support.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using test::Journal;
using test::JournalHeader;
using test::SuperJournalRecord;
using test::TSuperJournalRecord;

TEST(SqliteJournalTest, HeaderValidity) {
    // The pair around the limit: with the same header, a journal of 513 bytes is accepted and one
    // of 512 is not.
    EXPECT_TRUE(IsValidRollbackJournalHeader(JournalHeader(512, 4096), 513));
    EXPECT_FALSE(IsValidRollbackJournalHeader(JournalHeader(512, 4096), 512)) << "512 bytes or less";
    EXPECT_FALSE(IsValidRollbackJournalHeader(JournalHeader(16, 4096), 4096)) << "sector size 16";
    // 131072 is a power of two and fits in the 1 MiB file, so the upper limit on sector sizes
    // alone can refuse it.
    EXPECT_FALSE(IsValidRollbackJournalHeader(JournalHeader(65536 * 2, 4096), 1 << 20));
    EXPECT_FALSE(IsValidRollbackJournalHeader(JournalHeader(8192, 1024), 4096)) << "sector beyond the file";
    // Sector and file size are good in these three lines, so the page size decides: 256 is too
    // small, 3000 is no power of two and 131072 is too large.
    EXPECT_FALSE(IsValidRollbackJournalHeader(JournalHeader(512, 256), 4096));
    EXPECT_FALSE(IsValidRollbackJournalHeader(JournalHeader(512, 3000), 4096));
    EXPECT_FALSE(IsValidRollbackJournalHeader(JournalHeader(512, 131072), 4096));
    EXPECT_FALSE(IsValidRollbackJournalHeader(std::string(28, '\0'), 4096));
    // One byte short of the 28 that the header fields take, so the check must look at the length
    // before it reads them.
    EXPECT_FALSE(IsValidRollbackJournalHeader(JournalHeader(512, 4096).substr(0, 27), 4096));
    EXPECT_TRUE(IsPowerOfTwo(1));
    EXPECT_FALSE(IsPowerOfTwo(0));
    EXPECT_FALSE(IsPowerOfTwo(6));
    // The four bytes differ, so a reader with the wrong byte order would give 0x04030201 here.
    EXPECT_EQ(ReadBigEndianUInt32(test::BigEndian32(0x01020304), 0), 0x01020304u);
}

TEST(SqliteJournalTest, SuperJournalNames) {
    // The accepted form is "-mj" and nine hex digits of either case, the third from the end being
    // 9: "1A2B3C" + "9F0".
    for (const char* name : {"/data/app.db-mj1A2B3C9F0", "x-mj0000009ff", "db-mjABCDEF900"})
        EXPECT_TRUE(IsSuperJournalFileName(name)) << name;
    // Each name breaks the form in one place or more: 8 instead of 9, "mx", the non-hex G, eight
    // digits, no dash, and an ordinary journal name.
    for (const char* name : {"db-mj1A2B3C8F0", "db-mx1A2B3C9F0", "db-mj1A2B3G9F0", "-mj1A2B3C9F",
                             "mj1A2B3C9F0", "/data/app.db-journal"})
        EXPECT_FALSE(IsSuperJournalFileName(name)) << name;
}

TEST(SqliteJournalTest, SuperJournalRecords) {
    const std::string name = "/data/app.db-mj1A2B3C9F0";
    auto parse = [](const std::string& record, uint32_t pageSize = 4096) {
        std::string journal = Journal(512, pageSize, 4096, record);
        int64_t length = SuperJournalRecordLength(journal.substr(journal.size() - 16), journal.size());
        if (length == 0)
            return std::string("<none>");
        return ParseSuperJournalRecord(journal.substr(journal.size() - length), pageSize);
    };
    EXPECT_EQ(parse(SuperJournalRecord({.Name = name})), name);
    EXPECT_EQ(parse(SuperJournalRecord({.Name = name, .PageSize = 1024}), 1024), name);
    // The record carries the number of the lock-byte page, which depends on the page size:
    // 0x40000000 / 1024 + 1 = 1048577, but 262145 for pages of 4096 bytes. Reading with the wrong
    // page size therefore refuses the record.
    EXPECT_EQ(parse(SuperJournalRecord({.Name = name, .PageSize = 1024}), 4096), "") << "lock-byte page";
    EXPECT_EQ(parse(SuperJournalRecord({.Name = name, .LockPageDelta = 1})), "");
    EXPECT_EQ(parse(SuperJournalRecord({.Name = name, .ChecksumDelta = 1})), "");
    EXPECT_EQ(parse(SuperJournalRecord({.Name = name, .LengthDelta = -1})), "");
    EXPECT_EQ(parse(SuperJournalRecord({.Name = name, .LengthDelta = 1})), "");
    EXPECT_EQ(parse(SuperJournalRecord({.Name = name, .BadMagic = true})), "<none>");
    EXPECT_EQ(parse(SuperJournalRecord({.Name = "/data/app.db-other"})), "");
    // The explicit length of 24 keeps the text after the NUL; without it the string would end at
    // "/da" and the case would test something else.
    EXPECT_EQ(parse(SuperJournalRecord({.Name = std::string("/da\0a/app.db-mj1A2B3C9F0", 24)})), "");
    EXPECT_EQ(parse(SuperJournalRecord({.Name = "/data/caf\xE9.db-mj1A2B3C9F0"})), "") << "not UTF-8";
    EXPECT_EQ(parse(""), "<none>");
    // The 16 bytes are name length, checksum and the eight magic bytes. The stated file size of 1
    // MiB has room for 70000 bytes, so it is the name limit that yields 0.
    EXPECT_EQ(SuperJournalRecordLength(test::BigEndian32(70000) + std::string(4, '\0') +
                                           "\xD9\xD5\x05\xF9\x20\xA1\x63\xD7",
                                       1 << 20),
              0)
        << "a name longer than 65536 bytes";
}

class SqliteJournalSafetyTest : public ::testing::Test {
protected:
    // Overwrites the same journal on each call, while super-journals and folders made by the test
    // stay, so one test can judge the same bytes before and after a change on disk.
    bool IsSafe(const std::string& journalBytes) {
        fFolder.WriteFile("app.db-journal", journalBytes);
        std::unique_ptr<TSafeDirectoryPathPin> pin;
        bool isReparsePoint = false;
        DWORD errorCode = 0;
        EXPECT_TRUE(TSafeDirectoryPathPin::TryCreate(fFolder.Path(), pin, isReparsePoint, errorCode));
        TReadOnlyFile journal;
        bool exists = false;
        EXPECT_TRUE(OpenSQLiteSideFile(*pin, "app.db-journal", pin->GetIdentity().VolumeSerialNumber, journal,
                                       exists));
        EXPECT_TRUE(exists);
        return IsRollbackJournalSafe(journal, fFolder.Path(), pin->GetIdentity().VolumeSerialNumber);
    }

    test::TempFolder fFolder;
};

TEST_F(SqliteJournalSafetyTest, HotOrNot) {
    EXPECT_TRUE(IsSafe(std::string(28, '\0'))) << "zeroed header: not hot";
    EXPECT_TRUE(IsSafe(std::string(20, 'x'))) << "shorter than a header";
    EXPECT_TRUE(IsSafe(Journal(512, 4096, 100))) << "512 bytes or less";
    EXPECT_FALSE(IsSafe(Journal(512, 4096, 4096))) << "valid header, no super-journal: hot";
    // The name lacks the super-journal form, so the record cannot excuse the journal and it counts
    // as hot.
    EXPECT_FALSE(IsSafe(Journal(512, 4096, 4096, SuperJournalRecord({.Name = "app.db-other-name"}))));

    // The order of the steps below matters: each verdict is taken before and after the file or
    // folder it depends on is created.
    const std::string relative = "app.db-mj1A2B3C9F0";
    const std::string absolute = fFolder / "sub/app.db-mj00000090A";
    EXPECT_TRUE(IsSafe(Journal(512, 4096, 4096, SuperJournalRecord({.Name = relative}))))
        << "super-journal gone";
    fFolder.WriteFile(relative, "x");
    EXPECT_FALSE(IsSafe(Journal(512, 4096, 4096, SuperJournalRecord({.Name = relative}))))
        << "relative names lie in the database's folder";
    EXPECT_FALSE(IsSafe(Journal(512, 4096, 4096, SuperJournalRecord({.Name = absolute}))))
        << "its folder is missing: cannot be told";
    fFolder.MakeFolder("sub");
    EXPECT_TRUE(IsSafe(Journal(512, 4096, 4096, SuperJournalRecord({.Name = absolute}))));
    fFolder.WriteFile("sub/app.db-mj00000090A", "x");
    EXPECT_FALSE(IsSafe(Journal(512, 4096, 4096, SuperJournalRecord({.Name = absolute}))));
    // Looked up as a relative name this would simply be missing, and a missing super-journal means
    // safe. The expected refusal shows that a name with backslashes must not be taken that way.
    EXPECT_FALSE(
        IsSafe(Journal(512, 4096, 4096, SuperJournalRecord({.Name = "C:\\data\\app.db-mj1A2B3C9F0"}))));
}

TEST(SqliteSideFileTest, ProbesOnlyRegularFiles) {
    test::TempFolder folder;
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD errorCode = 0;
    ASSERT_TRUE(TSafeDirectoryPathPin::TryCreate(folder.Path(), pin, isReparsePoint, errorCode));
    const uint64_t device = pin->GetIdentity().VolumeSerialNumber;
    folder.WriteFile("db-wal", "x");
    folder.MakeFolder("db-journal");
    // The link leads to a regular file on the same volume, so opening it would succeed if links
    // were followed.
    test::MakeSymlink(folder / "db-wal", folder / "db-shm");
    // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    test::MakeFifo(folder / "db-fifo");
    TReadOnlyFile file;
    bool exists = false;
    // A missing side file is a normal answer: the call succeeds and reports the absence through
    // the flag.
    EXPECT_TRUE(OpenSQLiteSideFile(*pin, "db-none", device, file, exists));
    EXPECT_FALSE(exists);
    EXPECT_TRUE(OpenSQLiteSideFile(*pin, "db-wal", device, file, exists));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(file.IsOpen());
    // The same file opened a line earlier, so the volume number is the only reason left to refuse
    // it.
    EXPECT_FALSE(OpenSQLiteSideFile(*pin, "db-wal", device + 1, file, exists)) << "another file system";
    for (const char* name : {"db-journal", "db-shm", "db-fifo"})
        EXPECT_FALSE(OpenSQLiteSideFile(*pin, name, device, file, exists)) << name;
}

} // namespace
} // namespace bh
