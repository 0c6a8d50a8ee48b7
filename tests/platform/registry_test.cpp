/*
 * Checks the registry calls against hive files kept below a temporary configuration folder, so
 * each test starts with no hive and leaves the user's real settings alone. Tests make keys through
 * the fixture's helper, change them, and often read back through a second handle, which shows that
 * the data reached the hive and was not merely held by the writing handle. Results are compared as
 * Win32 codes, with ERROR_SUCCESS being zero. The last test forks a writer process and reads
 * beside it, to show that a transaction is seen whole or not at all.
 */
#include "platform/file_system.h"
#include "platform/registry.h"
#include "support/file_helpers.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bh {
namespace {

class RegistryTest : public ::testing::Test {
protected:
    // This has to stay declared before the environment guard. Members are initialised in
    // declaration order, and the guard's initialiser calls Path() on this folder. They are
    // destroyed in reverse, so the guard goes first and the folder after it.
    test::TempFolder fConfig;
    test::ScopedEnv fEnv{"XDG_CONFIG_HOME", fConfig.Path()};

    // Uses EXPECT_EQ because the fatal ASSERT macros need a function returning void. After a
    // failed creation the test therefore goes on with whatever key it got, and the streamed path
    // tells which creation it was.
    TRegistryKey CreateKey(const std::string& path, TRegistryRoot root = HKEY_CURRENT_USER,
                           TRegAccess access = TRegAccess::ReadWrite) {
        TRegistryKey key;
        EXPECT_EQ(TRegistryKey::Create(root, path, key, access), ERROR_SUCCESS) << path;
        return key;
    }
};

TEST_F(RegistryTest, HiveLivesInTheConfigFolder) {
    EXPECT_EQ(GetRegistryHivePath(HKEY_CURRENT_USER),
              fConfig.Path() + "/Tollerbyworks/registry/current-user.db");
    EXPECT_EQ(GetRegistryHivePath(HKEY_LOCAL_MACHINE),
              fConfig.Path() + "/Tollerbyworks/registry/local-machine.db");
    // Reading an absent hive creates nothing.
    TRegistryKey key;
    EXPECT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, "Software", TRegAccess::Read, key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(FileExists(GetRegistryHivePath(HKEY_CURRENT_USER)));
    // The leading backslash makes no difference: the Open at the end of this test finds the parent
    // without one. That same Open shows that creating a leaf also creates the keys above it.
    CreateKey("\\Software\\Tollerbyworks\\Brenhavel");
    EXPECT_TRUE(FileExists(GetRegistryHivePath(HKEY_CURRENT_USER)));
    // The settings are the user's alone.
    EXPECT_EQ(test::ModeOf(GetRegistryHivePath(HKEY_CURRENT_USER)), 0600u);
    for (const char* folder : {"/Tollerbyworks", "/Tollerbyworks/registry"})
        EXPECT_EQ(test::ModeOf(fConfig.Path() + folder), 0700u) << folder;
    EXPECT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, "Software\\Tollerbyworks", TRegAccess::Read, key),
              ERROR_SUCCESS);
}

TEST_F(RegistryTest, EveryValueTypeRoundTrips) {
    TRegistryKey key = CreateKey("Software\\Types");
    ASSERT_EQ(key.SetString("Sz", "caf\xC3\xA9"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetExpandString("Expand", "$HOME/x"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetMultiString("Multi", {"one", "two words", "three"}), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Dword", 0xDEADBEEF), ERROR_SUCCESS);
    ASSERT_EQ(key.SetQword("Qword", 0x0123456789ABCDEFull), ERROR_SUCCESS);
    // The length is given because the data starts with a NUL. Built from the literal alone, the
    // string would be empty and the test would lose its point.
    ASSERT_EQ(key.SetBinary("Binary", std::string("\0\x01\xFF", 3)), ERROR_SUCCESS);
    ASSERT_EQ(key.SetBinary("Empty", ""), ERROR_SUCCESS);

    // Read back through a fresh connection.
    TRegistryKey reader;
    ASSERT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, "Software\\Types", TRegAccess::Read, reader),
              ERROR_SUCCESS);
    std::string text, bytes;
    std::vector<std::string> items;
    uint32_t dword = 0;
    uint64_t qword = 0;
    EXPECT_EQ(reader.GetString("Sz", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "caf\xC3\xA9");
    // GetString also takes values stored by SetExpandString and returns them as written: $HOME
    // stays in the text and is not replaced.
    EXPECT_EQ(reader.GetString("Expand", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "$HOME/x");
    EXPECT_EQ(reader.GetMultiString("Multi", items), ERROR_SUCCESS);
    EXPECT_EQ(items, (std::vector<std::string>{"one", "two words", "three"}));
    EXPECT_EQ(reader.GetDword("Dword", dword), ERROR_SUCCESS);
    EXPECT_EQ(dword, 0xDEADBEEFu);
    EXPECT_EQ(reader.GetQword("Qword", qword), ERROR_SUCCESS);
    EXPECT_EQ(qword, 0x0123456789ABCDEFull);
    EXPECT_EQ(reader.GetBinary("Binary", bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, std::string("\0\x01\xFF", 3));
    // The buffer still holds the three bytes of the previous read, so success with an empty result
    // means the call replaced them. An empty value counts as present, unlike a missing one, which
    // gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(reader.GetBinary("Empty", bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "");
    TRegValue raw;
    ASSERT_EQ(reader.QueryValue("dword", raw), ERROR_SUCCESS);
    EXPECT_EQ(raw.Type, static_cast<DWORD>(REG_DWORD));
    // Numbers are stored with the low byte first: 0xDEADBEEF becomes EF BE AD DE. This pins the
    // stored form, which the round trip through GetDword above could not tell from another byte
    // order.
    EXPECT_EQ(raw.Data, std::string("\xEF\xBE\xAD\xDE", 4));
}

TEST_F(RegistryTest, MissingValuesAndWrongTypesAreWin32Errors) {
    TRegistryKey key = CreateKey("Software\\Errors");
    key.SetDword("Number", 7);
    // Twelve bytes are six for "before", one NUL and five for "after". The explicit length is what
    // carries the NUL and the tail into SetString.
    key.SetString("Text", std::string("before\0after", 12));
    std::string text;
    uint32_t dword = 0;
    uint64_t qword = 0;
    std::vector<std::string> items;
    EXPECT_EQ(key.GetString("Missing", text), ERROR_FILE_NOT_FOUND);
    // Typed getters compare the stored type and do not convert. The number 7 is not turned into
    // text here, nor is the 32-bit value widened for GetQword below.
    EXPECT_EQ(key.GetString("Number", text), ERROR_INVALID_DATA);
    EXPECT_EQ(key.GetQword("Number", qword), ERROR_INVALID_DATA);
    EXPECT_EQ(key.GetMultiString("Text", items), ERROR_INVALID_DATA);
    EXPECT_EQ(key.GetDword("Text", dword), ERROR_INVALID_DATA);
    EXPECT_EQ(key.DeleteValue("Missing"), ERROR_FILE_NOT_FOUND);
    // A string ends at its first NUL.
    EXPECT_EQ(key.GetString("Text", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "before");
    // One character over the limit is the shortest name that must be refused, so an off-by-one in
    // the length check would show here.
    EXPECT_EQ(key.SetString(std::string(kMaxRegistryValueNameLength + 1, 'n'), "x"), ERROR_INVALID_PARAMETER);
    TRegistryKey sub;
    EXPECT_EQ(key.CreateSubKey(std::string(kMaxRegistryKeyNameLength + 1, 'k'), sub),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.OpenSubKey("Nope", TRegAccess::Read, sub), ERROR_FILE_NOT_FOUND);
    TRegistryKey closed;
    EXPECT_EQ(closed.SetString("x", "y"), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToAsciiCaseOnly) {
    TRegistryKey key = CreateKey("Software\\Case");
    ASSERT_EQ(key.SetString("Width", "1"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("WIDTH", "2"), ERROR_SUCCESS);            // the same value: keeps its spelling
    // The two letters differ in UTF-8 only by 0x20 in their second byte, 84 against A4, just as
    // ASCII capitals differ from small letters. Folding case by setting that bit in each byte
    // would merge the two values, so folding has to be limited to A to Z.
    ASSERT_EQ(key.SetString("\xC3\x84pfel", "upper"), ERROR_SUCCESS); // Äpfel
    ASSERT_EQ(key.SetString("\xC3\xA4pfel", "lower"), ERROR_SUCCESS); // äpfel: another value
    std::vector<std::string> names;
    ASSERT_EQ(key.EnumValueNames(names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"Width", "\xC3\x84pfel", "\xC3\xA4pfel"}));
    std::string text;
    EXPECT_EQ(key.GetString("wIdTh", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "2");

    TRegistryKey same;
    EXPECT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, "SOFTWARE\\case", TRegAccess::ReadWrite, same),
              ERROR_SUCCESS);
    // Deletes through a second handle, opened with another spelling of the path. The first handle
    // must then miss the value, so a handle may not answer from values it read earlier.
    EXPECT_EQ(same.DeleteValue("width"), ERROR_SUCCESS);
    EXPECT_EQ(key.GetString("Width", text), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ValuesKeepCreationOrderAndSubkeysSortByName) {
    TRegistryKey key = CreateKey("Software\\Order");
    // The names are picked so that creation order differs from sorted order, where "10" and "2"
    // would come first.
    for (const char* name : {"zeta", "alpha", "Mid", "10", "2"})
        key.SetString(name, name);
    key.SetString("alpha", "rewritten"); // keeps its place
    key.DeleteValue("Mid");
    key.SetString("Mid", "again"); // comes back at the end
    std::vector<TRegValue> values;
    ASSERT_EQ(key.EnumValues(values), ERROR_SUCCESS);
    std::vector<std::string> names;
    for (const auto& v : values)
        names.push_back(v.Name);
    // Rewriting alpha leaves it second. Deleting Mid gives zeta, alpha, 10, 2, and setting it
    // again appends it as the fifth.
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "10", "2", "Mid"}));
    EXPECT_EQ(values[1].Data, "rewritten");

    TRegistryKey sub;
    for (const char* name : {"beta", "Alpha", "gamma"})
        ASSERT_EQ(key.CreateSubKey(name, sub), ERROR_SUCCESS);
    // The vector still holds the five value names from above, so the call has to replace its
    // contents and not add to them.
    ASSERT_EQ(key.EnumSubKeyNames(names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST_F(RegistryTest, DeletingAKeyTakesItsTreeAndStaleHandlesSayDeleted) {
    TRegistryKey parent = CreateKey("Software\\Tree");
    TRegistryKey child = CreateKey("Software\\Tree\\Child\\Grandchild");
    child.SetString("v", "1");
    // The name is matched without regard to case, and Grandchild goes along with Child, although a
    // handle to it is still open.
    ASSERT_EQ(parent.DeleteSubKey("child"), ERROR_SUCCESS);
    std::string text;
    // A handle whose key is gone gets its own code. ERROR_FILE_NOT_FOUND would mean that the key
    // exists and merely lacks the value.
    EXPECT_EQ(child.GetString("v", text), ERROR_KEY_DELETED);
    EXPECT_EQ(child.SetString("v", "2"), ERROR_KEY_DELETED);
    TRegistryKey reopened;
    EXPECT_EQ(parent.OpenSubKey("Child", TRegAccess::Read, reopened), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(parent.DeleteSubKey("Child"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(parent.DeleteSubKey(""), ERROR_BAD_PATHNAME);
    // A new key of the same name starts empty.
    TRegistryKey fresh = CreateKey("Software\\Tree\\Child\\Grandchild");
    // The old key held "1" under this name. Finding it here would mean that the deletion removed
    // the keys but left their values behind.
    EXPECT_EQ(fresh.GetString("v", text), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, OtherRootsAreReadOnlyAndEmptyWhenAbsent) {
    TRegistryKey key;
    // An empty path opens the root itself. That succeeds although no hive file for it exists yet,
    // whereas a named key below it is reported as not found.
    EXPECT_EQ(TRegistryKey::Open(HKEY_LOCAL_MACHINE, "", TRegAccess::Read, key), ERROR_SUCCESS);
    // The stale entry shows that enumeration empties the vector even when there is nothing to
    // list.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(key.EnumSubKeyNames(names), ERROR_SUCCESS);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(TRegistryKey::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft", TRegAccess::Read, key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(TRegistryKey::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(TRegistryKey::Open(HKEY_USERS, "", TRegAccess::ReadWrite, key), ERROR_ACCESS_DENIED);

    // Set-up fills the hive; programs then read it and cannot change it.
    TRegistryKey setup = CreateKey("SOFTWARE\\Vendor", HKEY_LOCAL_MACHINE, TRegAccess::Provision);
    ASSERT_EQ(setup.SetString("InstallDir", "/opt/vendor"), ERROR_SUCCESS);
    TRegistryKey reader;
    ASSERT_EQ(TRegistryKey::Open(HKEY_LOCAL_MACHINE, "software\\vendor", TRegAccess::Read, reader),
              ERROR_SUCCESS);
    std::string text;
    EXPECT_EQ(reader.GetString("InstallDir", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "/opt/vendor");
    EXPECT_EQ(reader.SetString("InstallDir", "/tmp"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.DeleteValue("InstallDir"), ERROR_ACCESS_DENIED);
    TRegistryKey sub;
    EXPECT_EQ(reader.CreateSubKey("Sub", sub), ERROR_ACCESS_DENIED);
    // The callback itself would return success, so the denial has to come from Transact.
    EXPECT_EQ(reader.Transact(TRegTransaction::Write, [] { return ERROR_SUCCESS; }), ERROR_ACCESS_DENIED);
    // The user's hive is another file.
    EXPECT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, "SOFTWARE\\Vendor", TRegAccess::Read, key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, TransactionCommitsAllOrNothing) {
    TRegistryKey key = CreateKey("Software\\Batch");
    TRegistryKey sub;
    ASSERT_EQ(key.CreateSubKey("Sub", sub), ERROR_SUCCESS);
    key.SetString("Kept", "old");

    // The value returned by the callback decides the outcome: a nonzero code undoes the writes and
    // becomes the result of Transact. The first two writes go through different handles, and both
    // must be undone, so the transaction covers the hive and not just the key it was started on.
    DWORD failed = key.Transact(TRegTransaction::Write, [&]() -> DWORD {
        key.SetString("Kept", "new");
        sub.SetString("Added", "x");
        return key.SetString(std::string(kMaxRegistryValueNameLength + 1, 'n'), "too long");
    });
    EXPECT_EQ(failed, ERROR_INVALID_PARAMETER);
    std::string text;
    EXPECT_EQ(key.GetString("Kept", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "old");
    EXPECT_EQ(sub.GetString("Added", text), ERROR_FILE_NOT_FOUND);

    // An exception must undo the write and still reach the caller. The read that follows also
    // shows that the handle stays usable afterwards.
    EXPECT_THROW(key.Transact(TRegTransaction::Write,
                              [&]() -> DWORD {
                                  key.SetString("Kept", "thrown");
                                  throw std::runtime_error("stop");
                              }),
                 std::runtime_error);
    EXPECT_EQ(key.GetString("Kept", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "old");

    ASSERT_EQ(key.Transact(TRegTransaction::Write,
                           [&]() -> DWORD {
                               // ERROR_SUCCESS is zero, so the condition holds only for a failure,
                               // which is passed on and ends the transaction without a commit.
                               if (DWORD e = key.SetString("Kept", "new"))
                                   return e;
                               return sub.SetString("Added", "x");
                           }),
              ERROR_SUCCESS);
    TRegistryKey other;
    ASSERT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, "Software\\Batch\\Sub", TRegAccess::Read, other),
              ERROR_SUCCESS);
    EXPECT_EQ(other.GetString("Added", text), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AnotherProcessNeverSeesHalfATransaction) {
    TRegistryKey key = CreateKey("Software\\Shared");
    constexpr int kRounds = 60;
    constexpr int kValues = 8;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer: every round replaces all values in one transaction.
        TRegistryKey writer;
        // The child opens a handle of its own and does not use the inherited key. It leaves by
        // _exit, so neither the fixture's destructors nor the rest of the test run run a second
        // time in this process. Exit code 2 stands for a failed open and 3 for a failed
        // transaction.
        if (TRegistryKey::Open(HKEY_CURRENT_USER, "Software\\Shared", TRegAccess::ReadWrite, writer))
            ::_exit(2);
        for (int round = 1; round <= kRounds; ++round) {
            DWORD e = writer.Transact(TRegTransaction::Write, [&]() -> DWORD {
                for (int i = 0; i < kValues; ++i)
                    if (DWORD e = writer.SetString(std::string("v").append(std::to_string(i)),
                                                   std::to_string(round)))
                        return e;
                return ERROR_SUCCESS;
            });
            if (e)
                ::_exit(3);
        }
        ::_exit(0);
    }
    // The reader: every snapshot holds one round's values only.
    int mixed = 0;
    // Nothing synchronises the two processes: a pass may fall before the first commit, between two
    // rounds or after the last one.
    for (int i = 0; i < 400; ++i) {
        TRegistryKey reader;
        ASSERT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, "Software\\Shared", TRegAccess::Read, reader),
                  ERROR_SUCCESS);
        std::vector<TRegValue> values;
        ASSERT_EQ(reader.EnumValues(values), ERROR_SUCCESS);
        if (values.empty())
            continue;
        // Once a round has been committed, later rounds rewrite the same eight names, so a
        // different count would itself be a partly visible transaction.
        ASSERT_EQ(values.size(), static_cast<size_t>(kValues));
        // Counts the values that differ from the first in the same snapshot. If v0 to v3 held "5"
        // and v4 to v7 held "4", this would add four.
        for (const auto& v : values)
            if (v.Data != values[0].Data)
                ++mixed;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and not by a signal, so this
    // comes before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(mixed, 0);
    std::string last;
    EXPECT_EQ(key.GetString("v7", last), ERROR_SUCCESS);
    EXPECT_EQ(last, std::to_string(kRounds));
}

} // namespace
} // namespace bh
