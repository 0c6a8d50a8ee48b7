/*
 * Checks pins, which hold a directory open together with the folders leading to it and can later
 * tell whether the path still leads there. The tests build small trees, pin a path, change the
 * tree by renaming, removing or linking, and then compare the pin's answers with those of the
 * path-based identity functions. A symbolic link is reported through the reparse point flag with
 * ERROR_SUCCESS as the code, other failures through the code with the flag false, so callers need
 * the result as well as both outputs. Opening files below a pinned parent follows the same scheme.
 */
#include "platform/directory_enumerator.h"
#include "platform/safe_directory_path_pin.h"
#include "support/as_nobody.h"
#include "support/deep_folder.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using test::InodeOf;

// The flag and the code start at values that a successful call must overwrite, true and 999, so an
// output that was never set shows up as a mismatch.
struct PinResult {
    std::unique_ptr<TSafeDirectoryPathPin> Pin;
    bool IsReparsePoint = true;
    DWORD ErrorCode = 999;
    bool Ok = false;
};

PinResult Pin(const std::string& path) {
    PinResult r;
    r.Ok = TSafeDirectoryPathPin::TryCreate(path, r.Pin, r.IsReparsePoint, r.ErrorCode);
    return r;
}

struct RevalidateResult {
    bool Ok;
    bool IsReparsePoint;
    DWORD ErrorCode;
};

// Fills the outputs with the same kind of wrong starting values. The overload without outputs is
// compared separately, where the chain is changed.
RevalidateResult Revalidate(const TSafeDirectoryPathPin& pin) {
    RevalidateResult r{false, true, 999};
    r.Ok = pin.Revalidate(r.IsReparsePoint, r.ErrorCode);
    return r;
}

class SafeDirectoryPathPinTest : public ::testing::Test {
protected:
    test::TempFolder fTemp;
};

TEST_F(SafeDirectoryPathPinTest, PinsRealDirectoriesAndTellsWhyOthersFail) {
    fTemp.MakeFolder("a/b");
    fTemp.WriteFile("a/file", "");
    ASSERT_EQ(::symlink("b", (fTemp / "a/link").c_str()), 0);
    struct Case {
        std::string Path;
        bool Ok;
        bool IsReparsePoint;
        DWORD ErrorCode;
    };
    // The path is judged component by component. In "a/link/deeper" the link is reported although
    // its target has no entry "deeper", and "a/file/x" fails on the file, not on the missing x. A
    // link in the middle counts as much as one at the end.
    const Case cases[] = {
        {fTemp / "a/b", true, false, ERROR_SUCCESS},
        {fTemp / "a/b/", true, false, ERROR_SUCCESS},
        {"/", true, false, ERROR_SUCCESS},
        {fTemp / "a/link", false, true, ERROR_SUCCESS},
        {fTemp / "a/link/deeper", false, true, ERROR_SUCCESS},
        {fTemp / "a/file", false, false, ERROR_DIRECTORY},
        {fTemp / "a/file/x", false, false, ERROR_DIRECTORY},
        {fTemp / "a/missing", false, false, ERROR_FILE_NOT_FOUND},
        {"", false, false, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        PinResult r = Pin(c.Path);
        EXPECT_EQ(r.Ok, c.Ok) << c.Path;
        EXPECT_EQ(r.Pin != nullptr, c.Ok) << c.Path;
        EXPECT_EQ(r.IsReparsePoint, c.IsReparsePoint) << c.Path;
        EXPECT_EQ(r.ErrorCode, c.ErrorCode) << c.Path;
    }
}

TEST_F(SafeDirectoryPathPinTest, IdentityIsTheDirectorysDeviceAndInode) {
    std::string folder = fTemp.MakeFolder("a");
    // The trailing slash is there to be dropped: the identity's path is compared below with the
    // folder's path without it.
    PinResult r = Pin(folder + "/");
    ASSERT_TRUE(r.Ok);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    const TCacheRootIdentity& id = r.Pin->GetIdentity();
    EXPECT_EQ(id.Path, folder);
    EXPECT_EQ(id.VolumeSerialNumber, st.st_dev);
    // The inode number is kept in two 32-bit halves and has to be joined before it is compared
    // with st_ino.
    EXPECT_EQ((static_cast<uint64_t>(id.FileIndexHigh) << 32) | id.FileIndexLow, st.st_ino);
    TCacheRootIdentity viaPath;
    ASSERT_TRUE(TryGetDirectoryIdentity(folder + "/.", viaPath));
    EXPECT_TRUE(viaPath.SameDirectory(id));
    EXPECT_EQ(FormatDirectoryIdentityKey(viaPath), FormatDirectoryIdentityKey(id));
    // The key has three fields of eight hexadecimal digits: device, high half and low half of the
    // inode. Here 0x1000000AB splits into 1 and AB. The path, empty here, does not appear in the
    // key.
    EXPECT_EQ(FormatDirectoryIdentityKey(MakeDirectoryIdentity("", 0x803, 0x1'0000'00ABull)),
              "00000803:00000001:000000AB");
}

TEST_F(SafeDirectoryPathPinTest, WorkStaysInThePinnedDirectoryAfterItsPathChanges) {
    std::string folder = fTemp.MakeFolder("a/b");
    PinResult r = Pin(folder);
    ASSERT_TRUE(r.Ok);
    // After this rename and the new "a/b" below, the old path names a different folder. A file
    // made through the pin's handle must land in "moved/b", since the handle follows the directory
    // and not its name.
    ASSERT_EQ(::rename((fTemp / "a").c_str(), (fTemp / "moved").c_str()), 0);
    fTemp.MakeFolder("a/b");
    ::close(::openat(r.Pin->GetHandle(), "made", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    EXPECT_EQ(::access((fTemp / "moved/b/made").c_str(), F_OK), 0);
    EXPECT_NE(::access((fTemp / "a/b/made").c_str(), F_OK), 0);
}

TEST_F(SafeDirectoryPathPinTest, RevalidateCatchesEveryChangeOfTheChain) {
    struct Case {
        const char* What;
        std::function<void(const test::TempFolder&)> Change;
        bool IsReparsePoint;
        DWORD ErrorCode;
        // The path-based check follows links above the last component.
        bool PathLeadsToSameDirectory;
    };
    // A failed assertion returns from this lambda only, so the case carries on and the message
    // names the path that could not be renamed.
    auto rename = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
    };
    const Case cases[] = {
        {"unchanged", [](const test::TempFolder&) {}, false, ERROR_SUCCESS, true},
        {"pinned folder swapped for a symbolic link",
         [&](const test::TempFolder& t) {
             // The link leads to the very directory that was pinned, now called "a/old". Both
             // checks still refuse it, because neither follows a link in the last component.
             rename(t / "a/b", t / "a/old");
             ASSERT_EQ(::symlink("old", (t / "a/b").c_str()), 0);
         },
         true, ERROR_SUCCESS, false},
        {"ancestor swapped for a symbolic link to itself",
         [&](const test::TempFolder& t) {
             // Here the two checks part: the path-based one goes through the link and finds the
             // same directory, while the pin reports the link in its chain.
             rename(t / "a", t / "real");
             ASSERT_EQ(::symlink((t / "real").c_str(), (t / "a").c_str()), 0);
         },
         true, ERROR_SUCCESS, true},
        {"pinned folder removed and made again",
         [](const test::TempFolder& t) {
             // The pin keeps the removed directory open, so its inode number cannot pass to the
             // new folder. That lets the two be told apart although name and place are the same.
             ASSERT_EQ(::rmdir((t / "a/b").c_str()), 0);
             t.MakeFolder("a/b");
         },
         false, ERROR_PATH_NOT_FOUND, false},
        {"ancestor replaced by another folder",
         [&](const test::TempFolder& t) {
             rename(t / "a", t / "gone");
             t.MakeFolder("a/b");
         },
         false, ERROR_PATH_NOT_FOUND, false},
        {"pinned folder moved away", [&](const test::TempFolder& t) { rename(t / "a/b", t / "b"); }, false,
         ERROR_PATH_NOT_FOUND, false},
        {"pinned folder replaced by a file",
         [&](const test::TempFolder& t) {
             // The path exists again, but as a file, so the code is ERROR_DIRECTORY and not the
             // ERROR_PATH_NOT_FOUND given when the folder was just moved away.
             rename(t / "a/b", t / "b");
             t.WriteFile("a/b", "");
         },
         false, ERROR_DIRECTORY, false},
    };
    for (const Case& c : cases) {
        // Each case gets a tree of its own, because the change before it has left the previous one
        // renamed or partly removed.
        test::TempFolder temp;
        temp.MakeFolder("a/b");
        PinResult r = Pin(temp / "a/b");
        ASSERT_TRUE(r.Ok) << c.What;
        c.Change(temp);
        RevalidateResult v = Revalidate(*r.Pin);
        // Both parts are needed: the cases with links expect ERROR_SUCCESS too and fail through
        // the flag alone. Just the unchanged tree meets both conditions.
        bool expectOk = !c.IsReparsePoint && c.ErrorCode == ERROR_SUCCESS;
        EXPECT_EQ(v.Ok, expectOk) << c.What;
        EXPECT_EQ(r.Pin->Revalidate(), expectOk) << c.What;
        EXPECT_EQ(v.IsReparsePoint, c.IsReparsePoint) << c.What;
        EXPECT_EQ(v.ErrorCode, c.ErrorCode) << c.What;
        TCacheRootIdentity identity = r.Pin->GetIdentity();
        EXPECT_EQ(IsSameDirectoryIdentity(identity), c.PathLeadsToSameDirectory) << c.What;
    }
}

TEST_F(SafeDirectoryPathPinTest, ChildPinsShareTheChain) {
    fTemp.MakeFolder("a/b/c");
    ASSERT_EQ(::symlink("b", (fTemp / "a/link").c_str()), 0);
    fTemp.WriteFile("a/file", "");
    PinResult parent = Pin(fTemp / "a");
    ASSERT_TRUE(parent.Ok);
    std::unique_ptr<TSafeDirectoryPathPin> child;
    bool isReparsePoint = true;
    DWORD errorCode = 999;
    ASSERT_TRUE(parent.Pin->TryCreateChild("b", child, isReparsePoint, errorCode));
    EXPECT_EQ(child->GetPath(), fTemp / "a/b");
    // Only the low half of the inode is compared, hence the cast, which cuts the full number down
    // to 32 bits.
    EXPECT_EQ(child->GetIdentity().FileIndexLow, static_cast<uint32_t>(InodeOf(fTemp / "a/b")));
    parent.Pin.reset(); // the child keeps its ancestors open
    std::unique_ptr<TSafeDirectoryPathPin> grandchild;
    ASSERT_TRUE(child->TryCreateChild("c", grandchild, isReparsePoint, errorCode));
    EXPECT_TRUE(grandchild->Revalidate());
    // The pinned directories themselves are untouched and still open. The check fails because the
    // name "a" at the top of the chain no longer leads to them.
    ASSERT_EQ(::rename((fTemp / "a").c_str(), (fTemp / "z").c_str()), 0);
    EXPECT_FALSE(grandchild->Revalidate());

    PinResult moved = Pin(fTemp / "z");
    // The pointer still holds the earlier child pin, so the null check below shows that a failed
    // call clears it. The next call does the same for the flag, which is true from this one.
    EXPECT_FALSE(moved.Pin->TryCreateChild("link", child, isReparsePoint, errorCode));
    EXPECT_TRUE(isReparsePoint);
    EXPECT_EQ(child, nullptr);
    EXPECT_FALSE(moved.Pin->TryCreateChild("file", child, isReparsePoint, errorCode));
    EXPECT_FALSE(isReparsePoint);
    EXPECT_EQ(errorCode, ERROR_DIRECTORY);
}

TEST_F(SafeDirectoryPathPinTest, PathsDeeperThanPathMaxArePinnedAndChecked) {
    // 45 levels of a 120-character name plus a slash add 5445 bytes, more than the 4096 of
    // PATH_MAX on Linux, while each name stays below the limit of 255. One system call cannot take
    // such a path whole, so it has to be walked in parts.
    std::string deep = test::MakeDeepFolder(fTemp.Path(), 45, std::string(120, 'p'));
    ASSERT_GT(deep.size(), 5000u);
    PinResult r = Pin(deep);
    ASSERT_TRUE(r.Ok) << r.ErrorCode;
    EXPECT_EQ(r.Pin->GetPath(), deep);
    EXPECT_TRUE(r.Pin->Revalidate());
    TCacheRootIdentity identity;
    ASSERT_TRUE(TryGetDirectoryIdentity(deep, identity));
    EXPECT_TRUE(identity.SameDirectory(r.Pin->GetIdentity()));
    EXPECT_TRUE(IsSameDirectoryIdentity(identity));
    ::close(::openat(r.Pin->GetHandle(), "leaf", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    TDirectoryEnumerator enumerator;
    // Lists through the pinned handle, so the length of the path plays no part. The single entry
    // is the file just made through the same handle.
    ASSERT_EQ(enumerator.List(r.Pin->GetHandle()), ERROR_SUCCESS);
    ASSERT_EQ(enumerator.Entries().size(), 1u);
    EXPECT_EQ(enumerator.Entries()[0].Name, "leaf");
}

TEST_F(SafeDirectoryPathPinTest, UnreadableFolderCannotBePinned) {
    // Others must be able to pass through the temporary folder, so that the refusal comes from
    // "closed" with its mode 0700 and not from the folder above it.
    ASSERT_EQ(::chmod(fTemp.Path().c_str(), 0755), 0);
    std::string closed = fTemp.MakeFolder("closed");
    ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
    // The outcome travels as a number: 1 for a pin or a link flag that should not be there, 2 for
    // a wrong error code and 0 for the expected denial.
    int result = test::RunAsNobody([&] {
        PinResult r = Pin(closed);
        if (r.Ok || r.IsReparsePoint || r.Pin)
            return 1;
        return r.ErrorCode == ERROR_ACCESS_DENIED ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(SafeDirectoryPathPinTest, FilesOpenBelowTheirPinnedFolderOnly) {
    fTemp.WriteFile("dir/file", "12345");
    fTemp.MakeFolder("dir/sub");
    ASSERT_EQ(::symlink("file", (fTemp / "dir/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((fTemp / "dir/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("dir", (fTemp / "dirlink").c_str()), 0);
    struct Case {
        std::string Path;
        uint32_t Access;
        bool Ok;
        bool IsReparsePoint;
        DWORD ErrorCode;
    };
    // Nothing ever opens the FIFO for writing, so a plain blocking open for reading would hang;
    // the case passes only if the open does not wait. Links are refused even when just attributes
    // are asked for. "/" gives ERROR_INVALID_NAME, as it has no file name to open below a parent.
    const Case cases[] = {
        {fTemp / "dir/file", GENERIC_READ, true, false, ERROR_SUCCESS},
        {fTemp / "dir/file", GENERIC_READ | GENERIC_WRITE, true, false, ERROR_SUCCESS},
        {fTemp / "dir/file", FILE_READ_ATTRIBUTES, true, false, ERROR_SUCCESS},
        {fTemp / "dir/fifo", GENERIC_READ, true, false, ERROR_SUCCESS},
        {fTemp / "dir/link", GENERIC_READ, false, true, ERROR_SUCCESS},
        {fTemp / "dir/link", FILE_READ_ATTRIBUTES, false, true, ERROR_SUCCESS},
        {fTemp / "dirlink/file", GENERIC_READ, false, true, ERROR_SUCCESS},
        {fTemp / "dir/sub", GENERIC_READ, false, false, ERROR_DIRECTORY},
        {fTemp / "dir/sub", GENERIC_WRITE, false, false, ERROR_DIRECTORY},
        {fTemp / "dir/missing", GENERIC_READ, false, false, ERROR_FILE_NOT_FOUND},
        {"/", GENERIC_READ, false, false, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        // The outputs are made anew for each case, so a handle or pin from an earlier success
        // cannot hide a missing one.
        std::unique_ptr<TSafeDirectoryPathPin> pin;
        TUniqueFd handle;
        TFileStatus info;
        bool isReparsePoint = true;
        DWORD errorCode = 999;
        bool ok =
            TryOpenFileBelowPinnedParent(c.Path, c.Access, pin, handle, info, isReparsePoint, errorCode);
        EXPECT_EQ(ok, c.Ok) << c.Path;
        EXPECT_EQ(handle.Valid(), c.Ok) << c.Path;
        EXPECT_EQ(pin != nullptr, c.Ok) << c.Path;
        EXPECT_EQ(isReparsePoint, c.IsReparsePoint) << c.Path;
        EXPECT_EQ(errorCode, c.ErrorCode) << c.Path;
    }

    std::unique_ptr<TSafeDirectoryPathPin> pin;
    TUniqueFd handle;
    TFileStatus info;
    bool isReparsePoint = false;
    DWORD errorCode = 0;
    ASSERT_TRUE(TryOpenFileBelowPinnedParent(fTemp / "dir/file", GENERIC_READ, pin, handle, info,
                                             isReparsePoint, errorCode));
    EXPECT_EQ(info.Size, 5u);
    EXPECT_EQ(pin->GetPath(), fTemp / "dir");
    char buffer[8] = {};
    // Five of the eight zeroed bytes are filled, which leaves the terminator that EXPECT_STREQ
    // relies on.
    EXPECT_EQ(::read(handle.Get(), buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "12345");
}

} // namespace
} // namespace bh
