/*
 * Runs real moves to the Trash and real deletions on temporary folders, then checks the result
 * code, what is left on disk, the log and the boxes shown. The fixture turns a list of paths into
 * a request, runs it and hands back the result, with a scripted user answering the boxes. The
 * diagnostic sink is also driven directly, to pin down which callbacks reach the log. Tests that
 * need a mount skip themselves where mounting is refused. The two race tests need root, because
 * they start processes of the user nobody and step them through signals, so that changes fall
 * inside a running operation.
 */
#include "fileops/file_operation_sink.h"
#include "fileops/shell_file_operation.h"
#include "fileops/trash_info.h"
#include "platform/directory_path.h"
#include "platform/entry_identity.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/as_nobody.h"
#include "support/file_helpers.h"
#include "support/nobody_process.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_mount.h"
#include "support/scripted_user_interaction.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <poll.h>
#include <regex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using test::EntryExists;

// The other user's side of a race, run in their process: each trial the test
// arms, `onOpen` runs as soon as something next opens `folder`. The channel
// signals when the watch is set, when a trial is armed and when it is over.
void OnEachArmedOpenOf(const std::string& folder, const test::TNobodyProcess::TChannel& channel,
                       const std::function<void()>& onOpen) {
    // Non-blocking, so that the draining loop below ends once no event is left. If the setup
    // fails, the function returns without a signal and the test's first wait fails.
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (events < 0 || ::inotify_add_watch(events, folder.c_str(), IN_OPEN) < 0)
        return;
    // Sent only once the watch is in place, since an opening before that would go unnoticed.
    channel.Signal();
    alignas(inotify_event) char buffer[4096];
    while (channel.WaitForGo()) {
        // What the test did to the folder is past; then the trial starts.
        while (::read(events, buffer, sizeof buffer) > 0) {
        }
        // The test waits for this signal before it starts the operation. Were the operation
        // started earlier, the draining loop could swallow the very opening the trial waits for.
        channel.Signal();
        // After two seconds without an opening the trial ends without a call of onOpen. That is
        // well below the ten seconds the test waits for the closing signal.
        pollfd opened{events, POLLIN, 0};
        if (::poll(&opened, 1, 2000) == 1)
            onOpen();
        // Sent after a timeout as well, so the test is never left waiting for a trial in which
        // nothing happened.
        channel.Signal();
    }
}

class ShellFileOperationTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    // Must stay declared after fUser: members are initialised in the order of declaration, and
    // this one is built from it.
    TUserInteractionInstallation fUserInstallation{fUser};

    // The home Trash is expected below the test's data folder, whose path is resolved before the
    // name is added.
    std::string HomeTrash() const { return ResolveFinalPath(fData.Path()) + "/Trash"; }

    TFileOperationResult Run(TShellFileOperationRequest request) {
        TFileOperationResult result;
        RunShellFileOperation(result, request);
        return result;
    }
    // AllowUndo is what makes the operation use the Trash; a request without it deletes for good.
    // With NoErrorUi set, a failing item opens no box. An empty identity list means that no folder
    // is guarded.
    TFileOperationResult Recycle(const std::vector<std::string>& paths,
                                 const std::vector<TCacheRootIdentity>& identities = {}) {
        TShellFileOperationRequest request;
        request.FileNames = paths;
        request.AllowUndo = true;
        request.NoErrorUi = true;
        request.ExpectedDirectoryIdentities = identities;
        return Run(request);
    }
};

// A file that cannot be read yields a text that no test writes, so the comparison fails with a
// readable message.
std::string ReadText(const std::string& path) {
    return ReadFileBytes(path).value_or("<missing>");
}

// A valid .trashinfo for the path, deleted about now.
void ExpectTrashInfo(const std::string& infoFile, const std::string& encodedPath) {
    std::string text = ReadText(infoFile);
    std::smatch match;
    // The pattern has to cover the whole text, so extra lines or a missing final newline fail too.
    // The assertion leaves only this helper when it fails, and the calling test goes on.
    ASSERT_TRUE(
        std::regex_match(text, match,
                         std::regex("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:"
                                    "\\d\\d:\\d\\d)\n")))
        << text;
    EXPECT_EQ(match[1].str(), encodedPath);
    EXPECT_EQ(test::ModeOf(infoFile), 0600u);
}

TEST_F(ShellFileOperationTest, RecyclingMovesItemsToTheHomeTrashWithTrashInfoFiles) {
    // The name holds a space, a percent sign and a two-byte UTF-8 character. In the .trashinfo
    // they must come out as %20, %25 and %C3%A9.
    std::string odd = fTemp.WriteFile("a b%\xC3\xA9.txt", "odd");
    std::string folder = fTemp.MakeFolder("dir");
    fTemp.WriteFile("dir/inner.txt", "inner");
    std::string sameName = fTemp.WriteFile("other/a b%\xC3\xA9.txt", "second");
    TFileOperationResult result = Recycle({odd, folder, sameName});
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(result.AnyOperationsAborted);
    EXPECT_FALSE(EntryExists(odd));
    EXPECT_FALSE(EntryExists(folder));
    EXPECT_FALSE(EntryExists(sameName));

    std::string trash = HomeTrash();
    // In the home Trash the recorded path is absolute, so the encoded temporary folder stands
    // before each expected path.
    std::string encodedBase = PercentEncodePath(fTemp.Path());
    EXPECT_EQ(ReadText(trash + "/files/a b%\xC3\xA9.txt"), "odd");
    // The second item of the same name gets ".2" after its full name, extension included. Its
    // .trashinfo carries the same number, which keeps the pair together.
    EXPECT_EQ(ReadText(trash + "/files/a b%\xC3\xA9.txt.2"), "second");
    EXPECT_EQ(ReadText(trash + "/files/dir/inner.txt"), "inner");
    ExpectTrashInfo(trash + "/info/a b%\xC3\xA9.txt.trashinfo", encodedBase + "/a%20b%25%C3%A9.txt");
    ExpectTrashInfo(trash + "/info/a b%\xC3\xA9.txt.2.trashinfo", encodedBase + "/other/a%20b%25%C3%A9.txt");
    ExpectTrashInfo(trash + "/info/dir.trashinfo", encodedBase + "/dir");
    for (const char* folderName : {"", "/files", "/info"})
        EXPECT_EQ(test::ModeOf(trash + folderName), 0700u) << folderName;

    std::string log = Log();
    // The path becomes part of a pattern, so its dots and percent signs are escaped first.
    // Otherwise a dot would match any character.
    EXPECT_TRUE(
        std::regex_search(log, std::regex("\\[ShellFileOperation\\] #\\d+ \\+\\d+ ms T\\d+ Created "
                                          "targets=3 first=\"" +
                                          std::regex_replace(odd, std::regex("[.%]"), "\\$&") + "\"")));
    EXPECT_NE(log.find("PerformOperations return hr=$00000000"), std::string::npos);
    // One callback before and one after each of the three items; the folder counts once, whatever
    // it contains.
    EXPECT_NE(log.find("FinishOperations hr=$00000000 preDelete=3 postDelete=3"), std::string::npos);
}

// A long name is cut to fit beside its .trashinfo name, between characters.
TEST_F(ShellFileOperationTest, ALongNameIsCutBetweenCharacters) {
    // With ".trashinfo" added, the 249 bytes would make 259, more than the 255 bytes Linux file
    // systems commonly allow for a name.
    std::string name = "a";
    for (int i = 0; i < 124; ++i)
        name += "\xC3\xA9"; // 249 bytes; byte 238 is the middle of a character
    std::string item = fTemp.WriteFile(name, "long");
    EXPECT_EQ(Recycle({item}).HResult, S_OK);
    // After the single "a", each two-byte character starts at an odd offset. The one starting at
    // 237 would be split by a cut after 238 bytes, so 237 remain: 1 + 118 * 2.
    std::string cut = name.substr(0, 237);
    EXPECT_TRUE(IsValidUtf8(cut));
    EXPECT_EQ(ReadText(HomeTrash() + "/files/" + cut), "long");
    EXPECT_TRUE(EntryExists(HomeTrash() + "/info/" + cut + ".trashinfo"));
}

TEST_F(ShellFileOperationTest, RecyclingALinkMovesTheLinkOnly) {
    std::string target = fTemp.WriteFile("target/keep.txt", "keep");
    std::string link = fTemp / "link";
    test::MakeSymlink(fTemp / "target", link);
    EXPECT_EQ(Recycle({link}).HResult, S_OK);
    EXPECT_FALSE(EntryExists(link));
    // is_symlink looks at the entry itself and does not follow it, so a moved copy of the target
    // folder would fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(HomeTrash() + "/files/link"));
    EXPECT_EQ(ReadText(target), "keep");
}

// A link may be the item itself, as in the test above, but not a folder on the way to it. The
// refusal comes with an error code and leaves the real file alone.
TEST_F(ShellFileOperationTest, AnItemReachedThroughALinkIsRefusedAndNotTouched) {
    std::string real = fTemp.WriteFile("real/item.txt", "item");
    test::MakeSymlink(fTemp / "real", fTemp / "via");
    TFileOperationResult result = Recycle({fTemp / "via/item.txt"});
    // HResult is signed and negative on failure, so it is cast before the comparison. The value is
    // 0x80070000 with the Win32 error code in the low bits.
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x80070000u | ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_EQ(ReadText(real), "item");
}

// Items of another file system go to the Trash at its top folder.
TEST_F(ShellFileOperationTest, RecyclingOnAnotherFileSystemUsesItsTopFolderTrash) {
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* Name;
        std::function<void(const std::string& top)> Prepare;
        std::string Trash; // below the top folder; "" when the move is refused
    } cases[] = {
        {"own trash created", [](const std::string&) {}, ".Trash-" + uid},
        {"shared sticky trash",
         [](const std::string& top) {
             // The mode is set in a second step because create_directory takes none. The leading 1
             // in 01777 is the sticky bit, which decides whether this shared folder is used.
             std::filesystem::create_directory(top + "/.Trash");
             test::SetMode(top + "/.Trash", 01777);
         },
         ".Trash/" + uid},
        {"shared trash without sticky bit",
         [](const std::string& top) { std::filesystem::create_directory(top + "/.Trash"); }, ".Trash-" + uid},
        {"planted link",
         [&](const std::string& top) { test::MakeSymlink(fTemp / "elsewhere", top + "/.Trash-" + uid); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The pointer difference is the index of the case, so each round mounts on a folder of its
        // own: mnt-0, mnt-1 and so on.
        std::string top = fTemp.MakeFolder(std::string("mnt-") + std::to_string(&c - cases));
        auto mount = test::ScopedMount::Tmpfs(top);
        if (!mount.Mounted())
            GTEST_SKIP() << "mounting is not permitted here";
        fTemp.MakeFolder("elsewhere");
        // Has to come after the mount, since anything made in the folder earlier would be hidden
        // beneath it.
        c.Prepare(top);
        // WriteFile takes a path relative to the temporary folder, so that prefix and its slash
        // are cut off, leaving for example "mnt-0/sub/item 1.txt".
        std::string item = fTemp.WriteFile(top.substr(fTemp.Path().size() + 1) + "/sub/item 1.txt", "item");
        TFileOperationResult result = Recycle({item});
        if (c.Trash.empty()) {
            EXPECT_LT(result.HResult, 0);
            EXPECT_TRUE(EntryExists(item));
            // Had the planted link been followed, the Trash folders or the item would have
            // appeared here.
            EXPECT_TRUE(std::filesystem::is_empty(fTemp / "elsewhere"));
            continue;
        }
        EXPECT_EQ(result.HResult, S_OK);
        EXPECT_FALSE(EntryExists(item));
        std::string trash = top + "/" + c.Trash;
        EXPECT_EQ(test::ModeOf(trash), 0700u);
        EXPECT_EQ(ReadText(trash + "/files/item 1.txt"), "item");
        // Unlike in the home Trash, the recorded path is relative to the top folder of the file
        // system.
        ExpectTrashInfo(trash + "/info/item 1.txt.trashinfo", "sub/item%201.txt");
        EXPECT_FALSE(EntryExists(HomeTrash() + "/files/item 1.txt"));
    }
}

// A folder that holds a mount (a bind mount or a file system of its own
// inside it) stays where it is: in the Trash the mount could never be deleted.
TEST_F(ShellFileOperationTest, AFolderHoldingAMountIsNotRecycled) {
    // Both kinds are needed. A bind mount from the same file system has the same device number as
    // the folder around it, so comparing device numbers alone would miss it.
    for (bool bind : {true, false}) {
        SCOPED_TRACE(bind ? "bind mount" : "tmpfs");
        std::string folder = fTemp.MakeFolder(bind ? "bound" : "holder");
        std::string mountPoint = fTemp.MakeFolder(std::string(bind ? "bound" : "holder") + "/deep/mnt");
        auto mount = bind ? test::ScopedMount::Bind(fTemp.MakeFolder("source"), mountPoint)
                          : test::ScopedMount::Tmpfs(mountPoint);
        if (!mount.Mounted())
            GTEST_SKIP() << "mounting is not permitted here";
        // Written outside the mount point, so it belongs to the folder itself and shows whether
        // that was moved or partly emptied.
        fTemp.WriteFile(std::string(bind ? "bound" : "holder") + "/own.txt", "own");
        TFileOperationResult result = Recycle({folder});
        EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x80070000u | ERROR_NOT_SAME_DEVICE);
        EXPECT_TRUE(result.AnyOperationsAborted);
        EXPECT_TRUE(EntryExists(folder + "/own.txt"));
        EXPECT_TRUE(EntryExists(mountPoint));
        EXPECT_FALSE(EntryExists(HomeTrash() + "/files/" + ExtractFileName(folder)));
    }
}

// The Trash's files folder on a file system of its own: the item cannot be
// renamed into it, and it is never copied instead.
TEST_F(ShellFileOperationTest, RecyclingNeverCopiesAcrossFileSystems) {
    std::string item = fTemp.WriteFile("item.txt", "item");
    // Both folders are made by hand because a mount point must exist before something is mounted
    // on it. Only files gets the other file system; info stays on the item's own.
    std::filesystem::create_directories(HomeTrash() + "/files");
    std::filesystem::create_directories(HomeTrash() + "/info");
    auto mount = test::ScopedMount::Tmpfs(HomeTrash() + "/files");
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    TFileOperationResult result = Recycle({item});
    // The low part 0x11 is 17, ERROR_NOT_SAME_DEVICE, the same answer as for a folder that holds a
    // mount.
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x80070011u);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_EQ(ReadText(item), "item");
    EXPECT_TRUE(std::filesystem::is_empty(HomeTrash() + "/files"));
    // No .trashinfo may stay behind for an item that never arrived.
    EXPECT_TRUE(std::filesystem::is_empty(HomeTrash() + "/info"));
}

TEST_F(ShellFileOperationTest, AReviewedFolderThatWasReplacedIsRefused) {
    std::string folder = fTemp.MakeFolder("reviewed");
    fTemp.WriteFile("reviewed/a.txt", "a");
    TCacheRootIdentity identity;
    ASSERT_TRUE(TryGetDirectoryIdentity(folder, identity));
    // Renamed, not deleted: the old folder keeps its inode in use, so the new folder made by the
    // next line cannot be given the same number.
    std::filesystem::rename(folder, fTemp / "old");
    fTemp.WriteFile("reviewed/b.txt", "b");
    TFileOperationResult result = Recycle({folder}, {identity});
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704D5u);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_TRUE(EntryExists(folder + "/b.txt"));
    EXPECT_FALSE(EntryExists(HomeTrash() + "/files/reviewed"));
    EXPECT_NE(Log().find("PreDeleteItem rejected directory identity changed before shell deletion"),
              std::string::npos);
}

TEST_F(ShellFileOperationTest, TheFirstItemMustBeAGuardedFolder) {
    std::string guarded = fTemp.MakeFolder("guarded");
    std::string other = fTemp.WriteFile("other.txt", "o");
    TCacheRootIdentity identity;
    ASSERT_TRUE(TryGetDirectoryIdentity(guarded, identity));
    // The identity guards the first item of the list. Here an unguarded file comes first, so the
    // whole operation stops and the guarded folder stays too, although it has not changed.
    TFileOperationResult result = Recycle({other, guarded}, {identity});
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704D5u);
    EXPECT_TRUE(EntryExists(other));
    EXPECT_TRUE(EntryExists(guarded));
    EXPECT_NE(Log().find("shell item did not match the guarded top-level path"), std::string::npos);

    // A guarded path written with a trailing "/" matches the item.
    identity.Path += "/";
    // With the guarded folder in front, items without an identity may follow it.
    EXPECT_EQ(Recycle({guarded, other}, {identity}).HResult, S_OK);
    EXPECT_FALSE(EntryExists(guarded));
    EXPECT_FALSE(EntryExists(other));
}

TEST_F(ShellFileOperationTest, DeletingRemovesTreesButNothingBehindLinks) {
    std::string outside = fTemp.WriteFile("outside/keep.txt", "keep");
    std::string tree = fTemp.MakeFolder("tree");
    fTemp.WriteFile("tree/sub/x.txt", "x");
    test::MakeSymlink(fTemp / "outside", tree + "/sub/link");
    // AllowUndo stays unset, so the tree is deleted for good, and the Trash must not even be
    // created. The link inside the tree goes, the folder it leads to stays.
    TShellFileOperationRequest request;
    request.FileNames = {tree};
    request.NoErrorUi = true;
    TFileOperationResult result = Run(request);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(EntryExists(tree));
    EXPECT_EQ(ReadText(outside), "keep");
    EXPECT_FALSE(EntryExists(HomeTrash()));
}

// One request is reused and altered step by step, so each run keeps what the earlier steps set.
TEST_F(ShellFileOperationTest, ListsWithoutUsablePathsAndCancellation) {
    TShellFileOperationRequest request;
    request.AllowUndo = true;
    EXPECT_EQ(Run(request).HResult, E_FAIL); // nothing to do at all

    // A builder that returns an empty list is a success with nothing aborted, unlike a request
    // with neither names nor a builder, which fails.
    request.PathBuilder = [] { return std::vector<std::string>{}; };
    TFileOperationResult result = Run(request);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(result.AnyOperationsAborted);

    // Paths that were given but no longer exist still return S_OK, but the operation is marked as
    // aborted.
    request.PathBuilder = [&] { return std::vector<std::string>{fTemp / "missing1", fTemp / "missing2"}; };
    result = Run(request);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_TRUE(result.AnyOperationsAborted);

    std::string item = fTemp.WriteFile("item.txt", "i");
    request.PathBuilder = [&] { return std::vector<std::string>{item}; };
    request.IsCancelled = [] { return true; };
    result = Run(request);
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704C7u);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_TRUE(EntryExists(item));

    // An empty function means that nobody can cancel. The builder from the step before still
    // supplies the item, which is now really moved.
    request.IsCancelled = {};
    request.PreparationWindow = 9;
    EXPECT_EQ(Run(request).HResult, S_OK);
    EXPECT_FALSE(EntryExists(item));
    // The single recorded call also shows that the earlier runs, which had no preparation window,
    // closed none.
    EXPECT_EQ(fUser->WindowCalls(), std::vector<std::string>{"close 9"});
}

TEST_F(ShellFileOperationTest, ConfirmationAndErrorBoxesWhenAsked) {
    std::string a = fTemp.WriteFile("a.txt", "a");
    std::string b = fTemp.WriteFile("b.txt", "b");
    TShellFileOperationRequest request;
    request.FileNames = {a, b};
    request.OwnerHandle = 5;
    request.AllowUndo = true;
    request.ShowConfirmation = true;
    // Answering No leaves both files in place and returns the same code as a cancelled operation.
    fUser->Answer({idNo});
    TFileOperationResult result = Run(request);
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704C7u);
    EXPECT_TRUE(EntryExists(a));
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Delete Multiple Items");
    EXPECT_EQ(fUser->Boxes()[0].Text, "Are you sure you want to move these 2 items to the Trash?");
    EXPECT_EQ(fUser->Boxes()[0].Owner, 5u);

    // A failed item shows an error box; Cancel leaves the rest alone.
    fTemp.MakeFolder("real");
    test::MakeSymlink(fTemp / "real", fTemp / "via");
    // The first path leads through a link and is refused, although the file it reaches exists. The
    // two items after it show whether the operation goes on.
    request.FileNames = {fTemp / "via/missing-after-link", fTemp / "real", b};
    fTemp.WriteFile("real/missing-after-link", "x");
    // Without this the confirmation box would come first and take the one scripted answer, which
    // is meant for the error box.
    request.ShowConfirmation = false;
    fUser->Answer({idCancel});
    result = Run(request);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_TRUE(EntryExists(fTemp / "real"));
    EXPECT_TRUE(EntryExists(b));
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(fUser->Boxes()[1].Caption, "Move to Trash");
    EXPECT_EQ(fUser->Boxes()[1].Text, fTemp / "via/missing-after-link" +
                                          "\r\n\r\nA folder on its path is a symbolic link, which Brenhavel "
                                          "does not follow.");
    EXPECT_EQ(fUser->Boxes()[1].Icon, mbiError);

    // With error boxes off, the same failing item no longer stops the rest: b is moved, the result
    // still reports an abort, and the number of boxes stays at two.
    request.NoErrorUi = true;
    result = Run(request);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_FALSE(EntryExists(b));
    EXPECT_EQ(fUser->Boxes().size(), 2u);
}

class FileOperationSinkTest : public test::PlainUiLoopTest {
protected:
    size_t Count(const std::string& text) const {
        std::string log = Log();
        size_t n = 0;
        // The search resumes one character after each match, so overlapping matches would be
        // counted as well.
        for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1))
            ++n;
        return n;
    }
};

TEST_F(FileOperationSinkTest, DeleteCallbacksAreLoggedForTheFirstFiveAndEveryTenThousandth) {
    TFileOperationDiagnosticSink sink({"/x"}, {});
    TFileOperationItem item{"/x/item", false, 1, 2};
    for (int i = 0; i < 10000; ++i) {
        sink.PreDeleteItem(0, item);
        sink.PostDeleteItem(0, item, S_OK);
    }
    // Logged are calls 1 to 5 and call 10000, which makes six lines.
    EXPECT_EQ(Count("PreDeleteItem count="), 6u);
    EXPECT_EQ(Count("PostDeleteItem count="), 6u);
    // The trailing space limits the match to the number 6 itself; without it, 60 or 600 would
    // match as well.
    EXPECT_EQ(Count("PreDeleteItem count=6 "), 0u);
    EXPECT_EQ(Count("PreDeleteItem count=10000 flags=$00000000 item=\"/x/item\""), 1u);
    EXPECT_EQ(Count("PostDeleteItem count=10000 flags=$00000000 hr=$00000000 item=\"/x/item\""), 1u);
}

TEST_F(FileOperationSinkTest, ProgressIsLoggedAtTheStartAtCompletionAndEveryFiveSeconds) {
    TFileOperationDiagnosticSink sink({}, {});
    // The arguments are the total and the work done. The first call is logged even with a total of
    // zero; the second follows at once with nothing completed, so it is left out.
    sink.UpdateProgress(0, 3);
    sink.UpdateProgress(0, 4);
    EXPECT_EQ(Count("UpdateProgress work=3/0"), 1u);
    EXPECT_EQ(Count("UpdateProgress"), 1u);
    sink.UpdateProgress(8, 1);
    sink.UpdateProgress(8, 8);
    // Completion is logged once, and repeating it adds no line. Together with the first call that
    // makes two.
    sink.UpdateProgress(8, 8);
    EXPECT_EQ(Count("UpdateProgress work=8/8 (100.0%)"), 1u);
    EXPECT_EQ(Count("UpdateProgress"), 2u);
    EXPECT_NE(Log().find("Created targets=0 first=\"\""), std::string::npos);
}

// The user nobody owns the folder of the listed item. From the moment the
// folder is opened, one of their processes swaps the item with another file
// of theirs again and again, and another fills the item's name anew whenever
// it is empty. Whatever the timing, only the item that was checked ends
// listed in the Trash; another entry taken by the rename is reported as not
// moved, never gets a .trashinfo, and nothing else changes.
TEST_F(ShellFileOperationTest, AnEntrySwappedInAfterTheCheckNeverEndsListedInTheTrash) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for the user nobody";
    constexpr int kTrials = 200;
    // The other user must be able to pass through the temporary folder to reach the shared one.
    test::SetMode(fTemp.Path(), 0755);
    const std::string shared = fTemp.MakeFolder("shared");
    ASSERT_EQ(::chown(shared.c_str(), test::kNobodyId, test::kNobodyId), 0);
    const std::string sentinel = fTemp.WriteFile("sentinel.txt", "keep");
    // Each trial: armed by the test, the step repeats for 20 ms from the first opening of the folder.
    auto attackerDoing = [&shared](void (*step)(int dir)) {
        return [&shared, step](const test::TNobodyProcess::TChannel& channel) {
            // Opened before the watch is set, so this opening starts no trial. The steps then work
            // relative to the descriptor.
            const int dir = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0)
                return;
            OnEachArmedOpenOf(shared, channel, [dir, step] {
                timespec start{}, now{};
                ::clock_gettime(CLOCK_MONOTONIC, &start);
                // The step runs at least once, however late the process is scheduled, and repeats
                // until the 20 ms are over.
                do {
                    step(dir);
                    ::clock_gettime(CLOCK_MONOTONIC, &now);
                } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) <
                         20000000L);
            });
        };
    };
    // RENAME_EXCHANGE swaps both names in one step, so the swap itself never leaves "item" empty;
    // it only changes which file the name leads to.
    test::TNobodyProcess swapper(
        attackerDoing([](int dir) { ::renameat2(dir, "item", dir, "other", RENAME_EXCHANGE); }));
    test::TNobodyProcess refiller(attackerDoing([](int dir) {
        // O_EXCL lets this succeed only while the name is free, that is after the move took the
        // entry away. The name is then occupied again, so a wrongly taken entry cannot simply be
        // put back.
        if (const int fd = ::openat(dir, "item", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0)
            ::close(fd);
    }));
    ASSERT_TRUE(swapper.WaitForSignal(10000) && refiller.WaitForSignal(10000))
        << "the other user's processes did not start";
    const std::string trash = HomeTrash();
    int swappedIn = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        std::error_code ignored;
        // Empties what the last trial left. The Trash does not exist before the first one; the
        // error code turns that into an empty loop instead of an exception.
        for (const std::string& folder : {shared, trash + "/files", trash + "/info"})
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
                std::filesystem::remove_all(entry.path(), ignored);
        const std::string item = fTemp.WriteFile("shared/item", "item");
        const std::string other = fTemp.WriteFile("shared/other", "other");
        test::GiveTree(shared, test::kNobodyId);
        // Taken before the processes are released, so the inode numbers tell both files apart
        // later, whatever names they have by then.
        struct stat listed {
        }, unlisted{};
        ASSERT_EQ(::lstat(item.c_str(), &listed), 0);
        ASSERT_EQ(::lstat(other.c_str(), &unlisted), 0);

        swapper.Go();
        refiller.Go();
        // Both processes have now dropped the events caused by the preparation above, so the next
        // opening of the folder sets them off.
        ASSERT_TRUE(swapper.WaitForSignal(10000) && refiller.WaitForSignal(10000)) << "trial " << trial;
        TShellFileOperationRequest request;
        request.FileNames = {item};
        request.AllowUndo = true;
        request.NoErrorUi = true;
        // As the deletion review does: the item must still be the one listed.
        request.VerifyItem = [&](const TFileOperationItem& checked) {
            return checked.Device == listed.st_dev && checked.Inode == listed.st_ino;
        };
        const TFileOperationResult result = Run(request);
        // The folders are inspected only after both processes have finished, since until then
        // entries could still change.
        ASSERT_TRUE(swapper.WaitForSignal(10000) && refiller.WaitForSignal(10000)) << "trial " << trial;

        for (const auto& info : std::filesystem::directory_iterator(trash + "/info", ignored)) {
            const std::string name = info.path().filename().string();
            struct stat trashed {};
            // Ten characters are the length of ".trashinfo", so "item.trashinfo" leads to
            // "files/item". A .trashinfo without its file fails here too.
            ASSERT_EQ(::lstat((trash + "/files/" + name.substr(0, name.size() - 10)).c_str(), &trashed), 0)
                << name;
            ASSERT_EQ(trashed.st_ino, listed.st_ino)
                << "an entry that was not checked is listed in the Trash, trial " << trial;
        }
        for (const auto& file : std::filesystem::directory_iterator(trash + "/files", ignored)) {
            struct stat trashed {};
            ASSERT_EQ(::lstat(file.path().c_str(), &trashed), 0);
            // The checked item may lie here. Only the other file, taken by the rename after a
            // swap, needs the checks below: no success reported and a line in the log.
            if (trashed.st_ino != unlisted.st_ino)
                continue;
            ++swappedIn;
            EXPECT_NE(result.HResult, S_OK) << "trial " << trial;
            EXPECT_NE(Log().find("Kept an entry that could not be put back"), std::string::npos);
        }
        ASSERT_EQ(ReadText(sentinel), "keep");
    }
    // How often the swap hits the gap depends on timing, so the number is printed and not required
    // to reach a minimum.
    std::cout << "[          ] entries swapped in and kept in the files folder: " << swappedIn << " of "
              << kTrials << " trials\n";
}

// The user nobody owns the folder of the listed file. Right after the file
// passed its check, they delete it and make a folder under its name, which
// the file system (ext4 among them) gives the freed inode number. Only the
// file that was checked ends listed in the Trash, never that folder.
TEST_F(ShellFileOperationTest, ANewEntryWithTheCheckedInodeNumberIsNeverMovedToTheTrash) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for the user nobody";
    constexpr int kTrials = 100;
    test::SetMode(fTemp.Path(), 0755);
    const std::string shared = fTemp.MakeFolder("shared");
    const std::string item = shared + "/item";
    const std::string sentinel = fTemp.WriteFile("sentinel.txt", "keep");
    // No watch is needed here: the check inside the operation releases this process itself, so the
    // replacement always falls after the check and before the move.
    test::TNobodyProcess replacer([&](const test::TNobodyProcess::TChannel& channel) {
        channel.Signal();
        while (channel.WaitForGo()) {
            // The folder is made only if the file was really removed, so that the freed inode
            // number is there to be reused.
            if (::unlink(item.c_str()) == 0)
                ::mkdir(item.c_str(), 0755);
            channel.Signal();
        }
    });
    ASSERT_TRUE(replacer.WaitForSignal(10000)) << "the other user's process did not start";
    const std::string trash = HomeTrash();
    int sameInode = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        std::error_code ignored;
        for (const std::string& folder : {shared, trash + "/files", trash + "/info"})
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
                std::filesystem::remove_all(entry.path(), ignored);
        fTemp.WriteFile("shared/item", "item");
        test::GiveTree(shared, test::kNobodyId);
        TEntryIdentity listed;
        {
            // Only the folder is opened here. A descriptor kept open on the item would hold its
            // inode after the unlink, and the new folder could not get that number.
            TUniqueFd folder(::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_EQ(ReadEntryIdentityAt(folder.Get(), "item", listed), ERROR_SUCCESS);
        }
        TShellFileOperationRequest request;
        request.FileNames = {item};
        request.AllowUndo = true;
        request.NoErrorUi = true;
        // As the verified deletions do: the item must still be the entry listed.
        // The replacement comes between this check and the move.
        request.VerifyItem = [&](const TFileOperationItem& checked) {
            // Compared before the replacement starts, so the answer is true for the file that was
            // checked although the name leads to a folder by the time it is returned.
            const bool same = listed.SameEntry(checked.Identity);
            replacer.Go();
            // An EXPECT, because an ASSERT cannot be used in a function that returns a value. The
            // wait makes sure the replacement is complete before the move goes on.
            EXPECT_TRUE(replacer.WaitForSignal(10000)) << "trial " << trial;
            return same;
        };
        // The result is not examined; what counts is which entries are listed in the Trash
        // afterwards.
        Run(request);

        struct stat now {};
        // Counts the trials in which the folder really got the checked number and is found under
        // the item's name, the situation this test is about.
        if (::lstat(item.c_str(), &now) == 0 && S_ISDIR(now.st_mode) && now.st_ino == listed.Inode)
            ++sameInode;
        // Told apart without the identity under test: the checked file has its contents.
        for (const auto& info : std::filesystem::directory_iterator(trash + "/info", ignored)) {
            const std::string name = info.path().filename().string();
            const std::string trashed = trash + "/files/" + name.substr(0, name.size() - 10);
            // symlink_status does not follow a link, so one leading to a suitable file would not
            // pass. The inode number is no proof here, as the new folder may carry the same one.
            ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(trashed)) &&
                        ReadText(trashed) == "item")
                << "an entry that was not checked is listed, trial " << trial;
        }
        ASSERT_EQ(ReadText(sentinel), "keep");
    }
    std::cout << "[          ] folders made with the checked file's inode number: " << sameInode << " of "
              << kTrials << " trials\n";
}

} // namespace
} // namespace bh
