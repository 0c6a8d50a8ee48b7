// The temporary-folder and Trash clean-ups against real folders: a shared
// temporary folder as a desktop leaves it, and the Trash of a loop-mounted
// volume. The deletion road is the file operations' own.

#include "apps/action_data_text.h"
#include "cleanup/overview_action_dispatcher.h"
#include "cleanup/verified_cache_cleanup.h"
#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "fileops/delete_files_async.h"
#include "fileops/permanent_delete.h"
#include "fileops/recycle_bin.h"
#include "fileops/verified_cache_deletion.h"
#include "foundation/ui_thread.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/scan_path_lookup.h"
#include "session/volume_identity.h"
#include "support/deep_folder.h"
#include "support/fake_shell.h"
#include "support/file_helpers.h"
#include "support/fuse_test_server.h"
#include "support/held_pool.h"
#include "support/holding_child.h"
#include "support/qt/qt_test_support.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace bh {
namespace {

std::unique_ptr<TIndexedRootFolder> ScanOf(const std::string& path) {
    auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(path));
    root->CheckInitialize();
    return root;
}

// The window's deletion road without the window: the file operation itself.
void DeleteThroughFileOperations(TWindowDeleteRequest request) {
    TDeleteFilesRequest files;
    files.FileNames = std::move(request.Paths);
    files.AllowUndo = request.AllowUndo;
    files.ContinueOnError = request.ContinueOnError;
    files.OnComplete = std::move(request.Completion);
    if (request.ReadBefore)
        files.OnWorkerStart = [read = std::move(request.ReadBefore)] {
            if (const std::function<void()> keep = read())
                keep();
        };
    files.OnWorkerComplete = std::move(request.OnWorkerComplete);
    files.IdentifyFileInUseApplications = request.IdentifyFileInUseApplications;
    files.VerifyItem = std::move(request.VerifyItem);
    files.EntriesOwnedBy = request.EntriesOwnedBy;
    files.PreparedEntries = std::move(request.PreparedEntries);
    files.LateContent = request.LateContent;
    DeleteFilesAsync(std::move(files));
}

class CleanupFixture : public ::testing::Test {
protected:
    CleanupFixture() {
        TScanSessionServices services;
        services.ReadFreeSpace = [this](const std::string&) {
            return std::optional<int64_t>(fFreeSpace.load());
        };
        services.AddLifetimeSpaceSavings = [this](int64_t bytes) { fCredited += bytes; };
        fSession = std::make_unique<TScanSession>(services);
    }
    // The free space after a clean-up is read through this fixture on a thread
    // of its own: the fixture stays until that reading was credited.
    ~CleanupFixture() override {
        EXPECT_TRUE(test::ProcessEventsUntil([this] { return !fSession->GetSpaceSavings().IsRecording(); }));
    }

    TTempAndTrashServices Services() {
        TTempAndTrashServices services;
        services.StartDeleteFiles = DeleteThroughFileOperations;
        services.Kit.ShowSummary = [this](const TCleanupTally& summary) { fSummaries.push_back(summary); };
        services.Kit.CanStart = [this] { return fSession->GetCurrentScan() && !fSession->HasScanTask(); };
        services.Kit.RefreshFolders = [this](TFolderRefreshRequest request) {
            return fShell.RefreshScanFolders(std::move(request));
        };
        services.GetTempFolder = [this] { return fTemp.Path(); };
        services.Uid = ::getuid();
        services.ClearEmptiedFolder = [](TIndexedFolder* folder) {
            folder->ClearContents();
            return true;
        };
        return services;
    }

    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            captions.push_back(box.Caption);
        return captions;
    }

    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    test::TempFolder fTemp;
    test::TempFolder fOutside;
    // Read off the UI thread.
    std::atomic<int64_t> fFreeSpace{1'000'000};
    int64_t fCredited = 0;
    std::unique_ptr<TScanSession> fSession;
    TOverviewRefreshRequests fOverviewRefreshes;
    test::FakeShell fShell;
    std::vector<TCleanupTally> fSummaries;
};

using TempFolderCleanupTest = CleanupFixture;

TEST_F(TempFolderCleanupTest, OnlyThePlainOwnItemsGoAndTheRestCountsAsLeftInPlace) {
    fTemp.WriteFile("plain.txt", "p");
    fTemp.WriteFile("plain-folder/inner.txt", "i");
    fTemp.WriteFile("other-user.txt", "o");
    test::GiveTree(fTemp / "other-user.txt", 65534);
    test::MakeSymlink(fOutside.Path(), fTemp / "link-to-outside");
    fOutside.WriteFile("keep.txt", "k");
    ASSERT_EQ(::mkfifo((fTemp / "fifo").c_str(), 0600), 0);
    fTemp.WriteFile("held-open.txt", "h");
    fTemp.WriteFile("working/file.txt", "w");
    fTemp.WriteFile("mapped.so", std::string(4096, 'm'));
    test::HoldingChild child({.OpenFile = fTemp / "held-open.txt",
                              .WorkingFolder = fTemp / "working",
                              .MappedFile = fTemp / "mapped.so",
                              .Name = "holder"});
    ASSERT_TRUE(child.Started());
    fSession->GetState().PublishCurrentScan(ScanOf(fTemp.Path()));

    fUser->Answer({idYes});
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, Services());
    cleanup.CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));

    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Clean temporary folder?");
    EXPECT_NE(fUser->Boxes()[0].Text.find("Delete as many as possible of the 2 items inside (3 in use "
                                          "stay):\r\n" +
                                          fTemp.Path()),
              std::string::npos)
        << fUser->Boxes()[0].Text;
    EXPECT_EQ(fUser->Boxes()[0].DefaultButton, idNo);
    for (const char* gone : {"plain.txt", "plain-folder"})
        EXPECT_FALSE(test::EntryExists(fTemp / gone)) << gone;
    for (const char* kept :
         {"other-user.txt", "link-to-outside", "fifo", "held-open.txt", "working", "mapped.so"})
        EXPECT_TRUE(test::EntryExists(fTemp / kept)) << kept;
    EXPECT_TRUE(test::EntryExists(fOutside / "keep.txt"));
    EXPECT_EQ(fSummaries[0].Title, "Temporary files cleanup");
    // plain.txt, and plain-folder with its file.
    EXPECT_EQ(fSummaries[0].Removed.Files, 2);
    EXPECT_EQ(fSummaries[0].Removed.Folders, 1);
    EXPECT_GT(fSummaries[0].Removed.Bytes.value_or(0), 0);
    // The held items stay, told by their holder; the rest was never offered.
    EXPECT_EQ(fSummaries[0].Left.Files, 2);
    EXPECT_EQ(fSummaries[0].Left.Folders, 1);
    EXPECT_EQ(fSummaries[0].Left.Items, 3);
    // The FIFO at the top is told with its own sentence; another user's file is not told.
    EXPECT_EQ(fSummaries[0].Reasons,
              (std::vector<std::string>{"1 FIFO stays: Brenhavel does not remove FIFOs.",
                                        "3 items are in use by holder and stay."}));
    EXPECT_EQ(fSummaries[0].LeftInPlace, TLeftInPlace::lipExpected);
    // The folder still holds entries: it is read again, with the savings.
    ASSERT_EQ(fShell.Refreshes.size(), 1u);
    EXPECT_EQ(fShell.Refreshes[0].Paths, std::vector<std::string>{fTemp.Path()});
    EXPECT_TRUE(fShell.Refreshes[0].TrackSavings);
    EXPECT_TRUE(fShell.Refreshes[0].RefreshOverview);
}

TEST_F(TempFolderCleanupTest, MoreEntriesThanAPlanMayHoldAreRefusedWhole) {
    fTemp.WriteFile("plain.txt", "p");
    fTemp.WriteFile("plain-folder/inner.txt", "i");
    fSession->GetState().PublishCurrentScan(ScanOf(fTemp.Path()));
    TTempAndTrashServices services = Services();
    services.PlanLimits.MaxEntries = 2;
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    cleanup.CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fUser->Boxes().empty(); }));
    ASSERT_EQ(Captions(), std::vector<std::string>{"Temporary files cleanup"});
    EXPECT_EQ(fUser->Boxes()[0].Text, "The temporary folder holds more entries than Brenhavel lists for one "
                                      "clean-up. Nothing was removed.");
    for (const char* kept : {"plain.txt", "plain-folder/inner.txt"})
        EXPECT_TRUE(test::EntryExists(fTemp / kept)) << kept;
}

// A listening socket of another user, as an X server leaves one: it
// listens for as long as the object lives.
class ListeningSocket {
public:
    ListeningSocket(const std::string& path, unsigned uid) : fPath(path) {
        fFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        EXPECT_EQ(::bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fFd, 4), 0);
        EXPECT_EQ(::lchown(path.c_str(), uid, uid), 0);
    }
    ~ListeningSocket() { ::close(fFd); }
    // A client still reaches the listener by its path.
    bool Answers() const {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(fPath.begin(), fPath.end(), address.sun_path);
        const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(client);
        return connected;
    }

private:
    std::string fPath;
    int fFd = -1;
};

TEST_F(TempFolderCleanupTest, AsRootOnlyRootsOwnEntriesGoAndAnotherUsersLiveSocketsStay) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // What a desktop session leaves in the shared folder, made by root.
    for (const char* shared : {".X11-unix", ".ICE-unix"}) {
        fTemp.MakeFolder(shared);
        ASSERT_EQ(::chmod((fTemp / shared).c_str(), 01777), 0);
    }
    fTemp.WriteFile(".X0-lock", "       812\n");
    const ListeningSocket display(fTemp / ".X11-unix/X0", 65534);
    // Root's own folder, into which another user put a live socket and a file.
    fTemp.WriteFile("mine/my-file.txt", "m");
    const ListeningSocket theirs(fTemp / "mine/theirs", 65534);
    fTemp.WriteFile("mine/their-file.txt", "t");
    test::GiveTree(fTemp / "mine/their-file.txt", 65534);
    fTemp.WriteFile("plain.txt", "p");

    fUser->Answer({idYes});
    TTempAndTrashServices services = Services();
    services.Uid = 0;
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    cleanup.CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));

    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_NE(fUser->Boxes()[0].Text.find("Delete as many as possible of the 2 items inside:"),
              std::string::npos);
    EXPECT_FALSE(test::EntryExists(fTemp / "plain.txt"));
    EXPECT_FALSE(test::EntryExists(fTemp / "mine/my-file.txt"));
    for (const char* kept : {".X11-unix", ".ICE-unix", ".X0-lock", "mine/their-file.txt"})
        EXPECT_TRUE(test::EntryExists(fTemp / kept)) << kept;
    EXPECT_TRUE(display.Answers());
    EXPECT_TRUE(theirs.Answers());
    // plain.txt and my-file.txt went; "mine" stays with what is not root's,
    // and the three shared entries were never offered.
    EXPECT_EQ(fSummaries[0].Removed.Files, 2);
    EXPECT_EQ(fSummaries[0].Left.Folders, 1);
    EXPECT_EQ(fSummaries[0].Left.Items, 3);
    EXPECT_EQ(fSummaries[0].Reasons, std::vector<std::string>{"1 item holds a socket and stays."});
}

// Elevated through pkexec for the user nobody, the clean-up takes that
// user's items, not root's.
TEST_F(TempFolderCleanupTest, ElevatedForAUserOnlyThatUsersItemsGo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    fTemp.WriteFile("roots.txt", "r");
    fTemp.WriteFile("theirs.txt", "t");
    test::GiveTree(fTemp / "theirs.txt", 65534);
    const test::ScopedEnv pkexec("PKEXEC_UID", "65534");

    fUser->Answer({idYes});
    TTempAndTrashServices services = Services();
    services.Uid = TTempAndTrashServices{}.Uid; // as the window gets it
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    cleanup.CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));

    EXPECT_FALSE(test::EntryExists(fTemp / "theirs.txt"));
    EXPECT_TRUE(test::EntryExists(fTemp / "roots.txt"));
}

TEST_F(TempFolderCleanupTest, AnItemChangedAfterTheQuestionStays) {
    fTemp.WriteFile("swapped.txt", "old");
    fTemp.WriteFile("appended.txt", "old");
    fTemp.WriteFile("opened.txt", "old");
    fTemp.WriteFile("grown/old.txt", "old");
    fTemp.WriteFile("kept-going.txt", "x");
    std::optional<test::HoldingChild> child;
    fUser->OnEachBox([this, &child](const TMessageBoxRequest& box) {
        if (box.Caption != "Clean temporary folder?")
            return;
        std::rename(fTemp.WriteFile("swapped.new", "new").c_str(), (fTemp / "swapped.txt").c_str());
        std::ofstream(fTemp / "appended.txt", std::ios::app) << "more";
        child.emplace(test::HeldByChild{
            .OpenFile = fTemp / "opened.txt", .WorkingFolder = "", .MappedFile = "", .Name = "editor"});
        fTemp.WriteFile("grown/new.txt", "new");
    });
    fUser->Answer({idYes});
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, Services());
    cleanup.CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));
    ASSERT_TRUE(child && child->Started());
    for (const char* kept : {"swapped.txt", "appended.txt", "opened.txt", "grown/new.txt"})
        EXPECT_TRUE(test::EntryExists(fTemp / kept)) << kept;
    EXPECT_FALSE(test::EntryExists(fTemp / "grown/old.txt"));
    EXPECT_FALSE(test::EntryExists(fTemp / "kept-going.txt"));
    // kept-going.txt, and old.txt from inside the folder that stays.
    EXPECT_EQ(fSummaries[0].Removed.Files, 2);
    EXPECT_EQ(fSummaries[0].Left.Files, 3);
    EXPECT_EQ(fSummaries[0].Left.Folders, 1);
    EXPECT_EQ(fSummaries[0].Reasons,
              (std::vector<std::string>{"1 item is in use by editor and stays.",
                                        "3 items changed after they were listed and stay."}));
}

TEST_F(TempFolderCleanupTest, TheFolderIsListedOffTheUiThreadAndASecondClickMeanwhileDoesNothing) {
    fTemp.WriteFile("plain.txt", "p");
    fTemp.WriteFile("folder/inner.txt", "i");
    fUser->Answer({idNo, idNo});
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, Services());
    cleanup.CleanTemporaryFiles();
    cleanup.CleanTemporaryFiles();
    // Both clicks returned before anything was asked.
    EXPECT_TRUE(fUser->Boxes().empty());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fUser->Boxes().empty(); }));
    ASSERT_EQ(Captions(), std::vector<std::string>{"Clean temporary folder?"});
    EXPECT_EQ(fUser->Boxes()[0].Text.rfind("Delete as many as possible of the 2 items inside:", 0), 0u);
    // Answered, the next click asks again.
    cleanup.CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fUser->Boxes().size() == 2; }));
    EXPECT_EQ(Captions()[1], "Clean temporary folder?");
    EXPECT_TRUE(test::EntryExists(fTemp / "plain.txt"));
}

TEST_F(TempFolderCleanupTest, AnEmptiedFolderIsClearedInPlaceAndItsSizeCredited) {
    const std::string temp = fTemp.MakeFolder("scanned/tmp");
    fTemp.WriteFile("scanned/tmp/a.bin", std::string(50000, 'a'));
    fTemp.WriteFile("scanned/tmp/d/b.bin", std::string(30000, 'b'));
    fSession->GetState().PublishCurrentScan(ScanOf(fTemp / "scanned"));
    TIndexedFolder* folder = FindScanFolderByPath(fSession->GetCurrentScan(), temp);
    ASSERT_NE(folder, nullptr);
    const int64_t before = folder->GetPotentialReclaimableSize();
    ASSERT_GT(before, 0);

    TTempAndTrashServices services = Services();
    services.GetTempFolder = [temp] { return temp; };
    // The deletion frees the space on the volume.
    services.Kit.ShowSummary = [this](const TCleanupTally& summary) {
        fFreeSpace += 1'000'000;
        fSummaries.push_back(summary);
    };
    fUser->Answer({idYes});
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    cleanup.CleanTemporaryFiles();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));

    // a.bin, and d with b.bin.
    EXPECT_EQ(fSummaries[0].Removed.Files, 2);
    EXPECT_EQ(fSummaries[0].Removed.Folders, 1);
    EXPECT_TRUE(fSummaries[0].Left.IsEmpty());
    EXPECT_TRUE(fShell.Refreshes.empty());
    // Only the folder itself is left of it in the scan (looked up again after
    // events); what it held is credited.
    folder = FindScanFolderByPath(fSession->GetCurrentScan(), temp);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetTotalFileNumber(), 0);
    EXPECT_LT(folder->GetPotentialReclaimableSize(), before);
    // Credited once the volume was read again, off the UI thread.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSession->GetSpaceSavings().IsRecording(); }));
    EXPECT_EQ(fCredited, before);
}

TEST_F(TempFolderCleanupTest, TheRowOpensTheListOfItsFilesAndAsksAndRemovesNothing) {
    const std::string temp = fTemp.MakeFolder("scanned/tmp");
    fTemp.WriteFile("scanned/tmp/a.bin", std::string(50000, 'a'));
    fTemp.WriteFile("scanned/tmp/d/b.bin", std::string(30000, 'b'));
    fTemp.WriteFile("scanned/outside.bin", "o");
    fSession->GetState().PublishCurrentScan(ScanOf(fTemp / "scanned"));

    TTempAndTrashServices services = Services();
    std::vector<std::string> listed;
    std::string caption;
    services.ShowPathReviewList = [&](const std::vector<const TIndexedFile*>& files,
                                      const std::vector<int64_t>&, const std::string& windowCaption,
                                      TReviewInitialSelection) {
        for (const TIndexedFile* file : files)
            listed.push_back(file->GetFullPath());
        caption = windowCaption;
    };
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    TOverviewActionDispatcher actions(TCleanupKit(*fSession, fShell, fOverviewRefreshes));
    cleanup.RegisterActions(actions);
    actions.Dispatch(
        {.Kind = oekCleanup, .Path = temp, .Caption = "Temporary files", .Action = oaCleanTempFiles});
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !caption.empty(); }));

    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{temp + "/a.bin", temp + "/d/b.bin"}));
    EXPECT_EQ(caption, "Temporary files");
    EXPECT_TRUE(fUser->Boxes().empty());
    EXPECT_TRUE(test::EntryExists(temp + "/a.bin"));
    EXPECT_TRUE(test::EntryExists(temp + "/d/b.bin"));
}

// Nothing of the user's, or only an item in use: said so, nothing asked or removed.
TEST_F(TempFolderCleanupTest, AFolderWithNothingOfTheUsersSaysSoAndDeletesNothing) {
    fTemp.WriteFile("theirs.txt", "t");
    test::GiveTree(fTemp / "theirs.txt", 65534);
    std::optional<test::HoldingChild> tail;
    const struct {
        const char* Name;
        std::function<void()> Arrange;
        std::string Text;
    } cases[] = {
        {"another user's item", [] {}, "There are no temporary files or folders to clean up."},
        {"an item in use",
         [&] {
             tail.emplace(test::HeldByChild{.OpenFile = fTemp.WriteFile("app.log", "l"),
                                            .WorkingFolder = "",
                                            .MappedFile = "",
                                            .Name = "tail"});
             ASSERT_TRUE(tail->Started());
         },
         "Nothing in the temporary folder can be removed now.\r\n\r\n1 item is in use by tail and stays."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Arrange();
        const size_t boxes = fUser->Boxes().size();
        TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, Services());
        cleanup.CleanTemporaryFiles();
        // The folder is read on a worker: the answer follows its reading.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return fUser->Boxes().size() > boxes; }));
        ASSERT_EQ(fUser->Boxes().size(), boxes + 1);
        EXPECT_EQ(fUser->Boxes().back().Text, c.Text);
        EXPECT_TRUE(test::EntryExists(fTemp / "theirs.txt"));
    }
    EXPECT_TRUE(test::EntryExists(fTemp / "app.log"));
}

// The Trash of a loop-mounted volume, scanned.
class TrashCleanupTest : public CleanupFixture {
protected:
    void SetUp() override {
        fMount = std::make_unique<test::ScopedMount>(
            test::ScopedMount::LoopImage("ext4", fImages / "volume.img", 16, fMountPoint));
        if (!fMount->Mounted())
            GTEST_SKIP() << "loop mounting is not permitted here";
        fTrash = fMountPoint + "/.Trash-" + std::to_string(::getuid());
        WriteTrashItem("old-report.txt");
        WriteTrashItem("old-folder");
        fSession->GetState().PublishCurrentScan(ScanOf(fMountPoint));
        std::string root;
        uint32_t serial = 0;
        ASSERT_TRUE(GetVolumeIdentity(fMountPoint, root, serial));
        fSession->GetState().SetVolumeIdentity({root, serial});
    }

    void WriteTrashItem(const std::string& name) {
        const std::string files = fTrash + "/files/";
        const std::string info = fTrash + "/info/";
        ::mkdir(fTrash.c_str(), 0700);
        ::mkdir(files.c_str(), 0700);
        ::mkdir(info.c_str(), 0700);
        FILE* f = std::fopen((files + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("trashed", f);
        std::fclose(f);
        f = std::fopen((info + name + ".trashinfo").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(("[Trash Info]\nPath=/" + name + "\nDeletionDate=2026-01-01T00:00:00\n").c_str(), f);
        std::fclose(f);
    }

    TOverviewEntry Row(const std::string& path, const std::string& user) {
        TOverviewEntry entry;
        entry.Path = path;
        entry.ActionData = user;
        return entry;
    }

    test::TempFolder fImages;
    std::string fMountPoint = fImages.MakeFolder("mnt");
    std::unique_ptr<test::ScopedMount> fMount;
    std::string fTrash;
};

TEST_F(TrashCleanupTest, TheRowEmptiesThatVolumesTrashWithSummaryAndRefresh) {
    // Trashed while the question is open: not what the user was asked about.
    fUser->OnEachBox([this](const TMessageBoxRequest& box) {
        if (box.Caption == "Empty Trash for root?")
            WriteTrashItem("late.txt");
    });
    fUser->Answer({idYes});
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, Services());
    cleanup.EmptyRecycleBinForEntry(Row(fTrash, "root"));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));

    ASSERT_EQ(Captions(), std::vector<std::string>{"Empty Trash for root?"});
    EXPECT_EQ(fUser->Boxes()[0].Text, "Permanently delete 2 items from your Trash on " + fMountPoint + "?");
    EXPECT_FALSE(test::EntryExists(fTrash + "/files/old-report.txt"));
    EXPECT_FALSE(test::EntryExists(fTrash + "/files/old-folder"));
    EXPECT_TRUE(test::EntryExists(fTrash + "/files/late.txt"));
    EXPECT_TRUE(test::EntryExists(fTrash + "/info/late.txt.trashinfo"));
    EXPECT_EQ(fSummaries[0].Title, "Trash for root cleanup");
    EXPECT_EQ(fSummaries[0].Removed.Files, 2); // both items are files
    EXPECT_GT(fSummaries[0].Removed.Bytes.value_or(0), 0);
    EXPECT_TRUE(fSummaries[0].Left.IsEmpty());
    ASSERT_EQ(fShell.Refreshes.size(), 1u);
    EXPECT_EQ(fShell.Refreshes[0].Paths, std::vector<std::string>{fTrash});
}

TEST_F(TrashCleanupTest, AVolumeSwappedUnderTheMountPointRefuses) {
    // Another file system, with its own serial number, at the same place.
    fMount.reset();
    fMount = std::make_unique<test::ScopedMount>(
        test::ScopedMount::LoopImage("ext4", fImages / "other.img", 16, fMountPoint));
    ASSERT_TRUE(fMount->Mounted());
    WriteTrashItem("other-volume.txt");
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, Services());
    cleanup.EmptyRecycleBinForEntry(Row(fTrash, "root"));
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Trash cleanup");
    EXPECT_EQ(fUser->Boxes()[0].Text,
              "Brenhavel cannot verify that this is still the volume represented by the scan. Reconnect the "
              "original volume or run a new scan before cleaning it.");
    EXPECT_TRUE(test::EntryExists(fTrash + "/files/other-volume.txt"));
}

TEST_F(TrashCleanupTest, AnotherUsersRowAsksForRootFirst) {
    TTempAndTrashServices services = Services();
    services.IsElevated = [] { return false; };
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    cleanup.DeleteRecycleBinUser(Row(fMountPoint + "/.Trash-1000", "alice"), false);
    ASSERT_EQ(Captions(), std::vector<std::string>{"Administrator access required"});
}

TEST_F(TrashCleanupTest, ACountOfZeroWithEntriesInTheFolderAsksAboutUnrecognizedData) {
    TTempAndTrashServices services = Services();
    services.IsElevated = [] { return false; }; // not needed for this question
    services.ListRecycleBin = [](const std::string&, TRecycleBinListing& listing) {
        listing = {};
        return S_OK;
    };
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    cleanup.EmptyRecycleBinForEntry(Row(fTrash, "root"));
    // The Trash is counted on a worker: the question follows its answer.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fUser->Boxes().empty(); }));
    ASSERT_EQ(Captions(), std::vector<std::string>{"Delete unrecognized Trash data?"});
    EXPECT_EQ(fUser->Boxes()[0].Text.rfind("The system reports that the Trash for root is empty", 0), 0u);
    EXPECT_TRUE(test::EntryExists(fTrash + "/files/old-report.txt")); // answered No
}

// The two roads to deleting a user's Trash folder: the row of another
// user's Trash (elevated), and a Trash the system reports empty while the
// scan saw entries in its folder.
struct UserFolderRoad {
    const char* Question;
    bool ReportedEmpty;
};

class UserFolderCleanupTest : public TrashCleanupTest, public ::testing::WithParamInterface<UserFolderRoad> {
protected:
    void Start(TTempAndTrashCleanup& cleanup) {
        if (GetParam().ReportedEmpty)
            cleanup.EmptyRecycleBinForEntry(Row(fTrash, "root"));
        else
            cleanup.DeleteRecycleBinUser(Row(fTrash, "root"), false);
    }

    TTempAndTrashServices RoadServices() {
        TTempAndTrashServices services = Services();
        services.IsElevated = [] { return true; };
        if (GetParam().ReportedEmpty)
            services.ListRecycleBin = [](const std::string&, TRecycleBinListing& listing) {
                listing = {};
                return S_OK;
            };
        return services;
    }

    static void WriteText(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        ASSERT_TRUE(test::EntryExists(path)) << path;
    }

    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_P(UserFolderCleanupTest, OnlyWhatTheQuestionListedGoesAndTheSummaryCountsIt) {
    const std::string files = fTrash + "/files/";
    const std::string info = fTrash + "/info/";
    ::mkdir((files + "photos").c_str(), 0700);
    WriteText(files + "photos/a.jpg", std::string(10000, 'a'));
    WriteText(fTrash + "/directorysizes", "10000 1767225600 photos\n");
    int64_t listedBytes = 0;
    for (const std::string& path : {files + "old-folder", info + "old-folder.trashinfo",
                                    files + "photos/a.jpg", fTrash + "/directorysizes"})
        listedBytes += test::AllocatedOf(path);
    // While the question is open: an item is trashed, one inside a listed
    // folder is written, and a listed item is trashed anew under its name.
    fUser->OnEachBox([&](const TMessageBoxRequest& box) {
        if (box.Caption != GetParam().Question)
            return;
        WriteTrashItem("late.txt");
        WriteText(files + "photos/new.jpg", "new");
        for (const std::string& path : {files + "old-report.txt", info + "old-report.txt.trashinfo"}) {
            WriteText(path + ".new", "again");
            std::rename((path + ".new").c_str(), path.c_str());
        }
    });
    fUser->Answer({idYes});
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, RoadServices());
    Start(cleanup);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));

    ASSERT_EQ(Captions().back(), GetParam().Question);
    for (const std::string& gone : {files + "old-folder", info + "old-folder.trashinfo",
                                    files + "photos/a.jpg", fTrash + "/directorysizes"})
        EXPECT_FALSE(test::EntryExists(gone)) << gone;
    for (const std::string& kept : {files + "late.txt", info + "late.txt.trashinfo", files + "photos/new.jpg",
                                    files + "old-report.txt", info + "old-report.txt.trashinfo"})
        EXPECT_TRUE(test::EntryExists(kept)) << kept;
    EXPECT_EQ(ReadText(files + "old-report.txt"), "again");
    // Counted by Trash item: the item trashed anew and the folder written
    // into stay; old-folder, the size cache and a.jpg from inside the folder went.
    const TCleanupTally& summary = fSummaries[0];
    EXPECT_EQ(summary.Title, "Trash for root");
    EXPECT_EQ(summary.Removed.Files, 3);
    EXPECT_EQ(summary.Removed.Folders, 0);
    EXPECT_EQ(summary.Removed.Bytes, listedBytes);
    EXPECT_EQ(summary.Left.Files, 1);
    EXPECT_EQ(summary.Left.Folders, 1);
    EXPECT_EQ(summary.Left.Items, 0);
}

TEST_F(TrashCleanupTest, AnotherUsersFolderLosesOnlyThatUsersEntries) {
    const std::string trash = fMountPoint + "/.Trash-1000";
    for (const char* folder : {"", "/files", "/info"})
        ::mkdir((trash + folder).c_str(), 0700);
    for (const char* file : {"/files/hers.txt", "/info/hers.txt.trashinfo"})
        std::ofstream(trash + file) << "x";
    test::GiveTree(trash, 1000);
    // Root's entry among hers.
    std::ofstream(trash + "/files/roots.txt") << "x";
    TTempAndTrashServices services = Services();
    services.IsElevated = [] { return true; };
    fUser->Answer({idYes});
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    cleanup.DeleteRecycleBinUser(Row(trash, "alice"), false);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));

    ASSERT_EQ(Captions(), std::vector<std::string>{"Trash for alice?"});
    EXPECT_FALSE(test::EntryExists(trash + "/files/hers.txt"));
    EXPECT_FALSE(test::EntryExists(trash + "/info/hers.txt.trashinfo"));
    EXPECT_TRUE(test::EntryExists(trash + "/files/roots.txt"));
    EXPECT_EQ(fSummaries[0].Removed.Files, 1);
    EXPECT_EQ(fSummaries[0].Left.Items, 1);
}

TEST_F(TrashCleanupTest, ADeepTrashOfLongNamesIsListedByItsNamesAndGoesWhole) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const std::string trash = fMountPoint + "/.Trash-1000";
    for (const char* folder : {"", "/files", "/info"})
        ::mkdir((trash + folder).c_str(), 0700);
    test::GiveTree(trash, 1000);
    // A chain far deeper than a path may reach, of names as long as they get, full of files.
    constexpr int kDepth = 250;
    constexpr int kFiles = 2000;
    const std::string name(255, 'd');
    test::MakeDeepFiles(trash + "/files", kDepth, name, std::string(247, 'f'), kFiles, 1000);
    // What the question lists holds the names, not the paths.
    const TTrashUserFolderListing listing = ListTrashUserFolder(trash);
    const TRemovalPlan& plan = listing.Trash.First.Plan;
    size_t plannedText = 0;
    for (const TDirectDeleteEntry& entry : plan.Entries)
        plannedText += entry.Path.size();
    EXPECT_EQ(plan.Entries.size(), size_t{kDepth} + kFiles);
    // Its names: a path each would be some 64 KB, 128 MB for the files alone.
    EXPECT_LT(plannedText, size_t{1} << 20);

    TTempAndTrashServices services = Services();
    services.IsElevated = [] { return true; };
    fUser->Answer({idYes});
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    cleanup.DeleteRecycleBinUser(Row(trash, "alice"), false);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));
    EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
}

// The roads that empty a Trash, each on this volume's: the overview's row,
// the menu's Empty Trash (its listing kept to this volume, not the
// machine's), and the deletion of a user's Trash folder (as root).
enum class TTrashRoad { trRow, trMenu, trUserFolder };

class TrashRoadTest : public TrashCleanupTest {
protected:
    // The Trash folder the road empties, with nothing in it yet.
    std::string TrashOf(TTrashRoad road) {
        const std::string trash = road == TTrashRoad::trUserFolder ? fMountPoint + "/.Trash-1000" : fTrash;
        std::filesystem::remove_all(trash);
        for (const char* folder : {"", "/files", "/info"})
            ::mkdir((trash + folder).c_str(), 0700);
        return trash;
    }

    static void AddInfo(const std::string& trash, const std::string& item) {
        std::ofstream(trash + "/info/" + item + ".trashinfo")
            << "[Trash Info]\nPath=/" << item << "\nDeletionDate=2026-01-01T00:00:00\n";
    }

    // The services of a road: the menu lists the Trash of the mounts the
    // test names (and the home Trash of its own data folder), never the machine's.
    TTempAndTrashServices RoadServices() {
        TTempAndTrashServices services = Services();
        services.IsElevated = [] { return true; };
        services.MountPoints = [this] { return fMounts; };
        return services;
    }

    void Start(TTempAndTrashCleanup& cleanup, TTrashRoad road, const std::string& trash) {
        switch (road) {
        case TTrashRoad::trRow:
            cleanup.EmptyRecycleBinForEntry(Row(trash, "root"));
            break;
        case TTrashRoad::trMenu:
            cleanup.EmptyCurrentUserRecycleBin();
            break;
        case TTrashRoad::trUserFolder:
            cleanup.DeleteRecycleBinUser(Row(trash, "alice"), false);
            break;
        }
    }

    // Asks, answers Yes to every question, and waits for the summary.
    void Empty(TTrashRoad road, const std::string& trash, TTempAndTrashServices services) {
        services.IsElevated = [] { return true; };
        services.MountPoints = [this] { return fMounts; };
        if (road == TTrashRoad::trUserFolder)
            test::GiveTree(trash, 1000);
        const size_t before = fSummaries.size();
        fUser->Answer({idYes});
        TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
        Start(cleanup, road, trash);
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return fSummaries.size() > before; }));
    }

    // The clean-ups' wait window as a test sees it: what it showed, and
    // whether it is still open; `pressCancel` clicks Cancel as it opens.
    struct WaitWindows {
        std::vector<TCleanupWaitWindowRequest> Opened;
        std::vector<std::string> Progress;
        int Open = 0;
        bool PressCancel = false;
    };
    class WaitWindow : public ICleanupWaitWindow {
    public:
        explicit WaitWindow(WaitWindows& windows) : fWindows(windows) { ++fWindows.Open; }
        ~WaitWindow() override { --fWindows.Open; }
        void ShowProgress(const std::string& text, int64_t, int64_t) override {
            fWindows.Progress.push_back(text);
        }

    private:
        WaitWindows& fWindows;
    };
    void WatchWaitWindows(TTempAndTrashServices& services, WaitWindows& windows) {
        services.Kit.OpenWaitWindow = [&windows](const TCleanupWaitWindowRequest& request) {
            windows.Opened.push_back(request);
            auto window = std::make_unique<WaitWindow>(windows);
            if (windows.PressCancel && request.OnCancel)
                request.OnCancel();
            return window;
        };
    }

    test::ScopedEnv fData{"XDG_DATA_HOME", fImages.MakeFolder("data")};
    std::vector<std::string> fMounts{fMountPoint};

    static constexpr std::pair<TTrashRoad, const char*> kRoads[] = {
        {TTrashRoad::trRow, "Trash row"},
        {TTrashRoad::trMenu, "Tools > Empty Trash"},
        {TTrashRoad::trUserFolder, "a user's Trash"}};
};

// Two links of one file inside an item, and two items that are links of
// each other: the first link's unlink moves the inode's change time and
// link count, which is the removal's own doing, not a change since the
// question. Every item goes whole on every road that removes listed items.
TEST_F(TrashRoadTest, LinksOfOneFileGoWithTheirItemsOnEveryRoad) {
    const auto layOut = [](const std::string& folder) {
        std::filesystem::create_directories(folder + "/pair");
        std::ofstream(folder + "/pair/a.txt") << std::string(6000, 'a');
        ASSERT_EQ(::link((folder + "/pair/a.txt").c_str(), (folder + "/pair/b.txt").c_str()), 0);
        std::ofstream(folder + "/x.txt") << std::string(4000, 'x');
        ASSERT_EQ(::link((folder + "/x.txt").c_str(), (folder + "/y.txt").c_str()), 0);
    };
    const auto expectAllWent = [this](const std::string& folder, const char* road) {
        for (const char* item : {"pair", "x.txt", "y.txt"})
            EXPECT_FALSE(test::EntryExists(folder + "/" + item)) << road << ": " << item;
        // The folder item with the two links inside it: one folder and two files.
        const TCleanupTally& summary = fSummaries.back();
        EXPECT_EQ(summary.Removed.Files, 4) << road;
        EXPECT_EQ(summary.Removed.Folders, 1) << road;
        EXPECT_GT(summary.Removed.Bytes.value_or(0), 0) << road;
        EXPECT_TRUE(summary.Left.IsEmpty()) << road;
    };

    // The temporary folder.
    layOut(fTemp.Path());
    fUser->Answer({idYes});
    {
        TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, Services());
        cleanup.CleanTemporaryFiles();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));
    }
    expectAllWent(fTemp.Path(), "temporary folder");

    for (const auto& [road, name] : kRoads) {
        const std::string trash = TrashOf(road);
        layOut(trash + "/files");
        for (const char* item : {"pair", "x.txt", "y.txt"})
            AddInfo(trash, item);
        Empty(road, trash, Services());
        expectAllWent(trash + "/files", name);
        EXPECT_TRUE(std::filesystem::is_empty(trash + "/info")) << name;
    }
}

// Two FIFOs, one at the top of the folder and one inside a folder item:
// each stays, with its own sentence and count, on every road that lists
// the items of a folder, and the plain item beside them goes.
TEST_F(TrashRoadTest, EachFifoThatStaysIsToldWithItsOwnCount) {
    const auto layOut = [](const std::string& folder) {
        std::filesystem::create_directories(folder + "/dir");
        ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((folder + "/dir/pipe").c_str(), 0600), 0);
        std::ofstream(folder + "/old.txt") << "o";
    };
    const std::vector<std::string> reasons = {"1 FIFO stays: Brenhavel does not remove FIFOs.",
                                              "1 item holds a FIFO and stays."};
    const auto expectTold = [&](const std::string& folder) {
        EXPECT_EQ(fSummaries.back().Reasons, reasons);
        EXPECT_EQ(fSummaries.back().Removed.Files, 1);
        EXPECT_FALSE(test::EntryExists(folder + "/old.txt"));
        EXPECT_TRUE(test::EntryExists(folder + "/pipe"));
        EXPECT_TRUE(test::EntryExists(folder + "/dir/pipe"));
    };
    {
        SCOPED_TRACE("temporary folder");
        layOut(fTemp.Path());
        fUser->Answer({idYes});
        TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, Services());
        cleanup.CleanTemporaryFiles();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));
        expectTold(fTemp.Path());
    }
    for (const TTrashRoad road : {TTrashRoad::trRow, TTrashRoad::trMenu}) {
        SCOPED_TRACE(road == TTrashRoad::trRow ? "Trash row" : "Tools > Empty Trash");
        const std::string trash = TrashOf(road);
        layOut(trash + "/files");
        for (const char* item : {"dir", "old.txt"})
            AddInfo(trash, item);
        Empty(road, trash, Services());
        expectTold(trash + "/files");
    }
}

// A Trash beyond what one plan may hold (a trashed project with its
// node_modules beside other items) is emptied item by item, pass by pass
// within the limits; only the item that alone is beyond them stays, with
// its .trashinfo, and the summary says why.
TEST_F(TrashRoadTest, ATrashBeyondThePlansLimitsIsEmptiedItemByItem) {
    for (const auto& [road, name] : kRoads) {
        SCOPED_TRACE(name);
        const std::string trash = TrashOf(road);
        const std::string files = trash + "/files/";
        std::ofstream(files + "a.txt") << "a";
        std::ofstream(files + "b.txt") << "b";
        std::filesystem::create_directories(files + "project/src");
        std::ofstream(files + "project/src/main.c") << "m";
        std::filesystem::create_directories(files + "node_modules");
        for (int i = 0; i < 6; ++i)
            std::ofstream(files + "node_modules/m" + std::to_string(i)) << "m";
        for (const char* item : {"a.txt", "b.txt", "project", "node_modules"})
            AddInfo(trash, item);
        TTempAndTrashServices services = Services();
        // Room for two small items with their .trashinfo at a time.
        services.PlanLimits.MaxEntries = 4;
        Empty(road, trash, services);

        for (const char* gone : {"files/a.txt", "files/b.txt", "files/project", "info/a.txt.trashinfo",
                                 "info/b.txt.trashinfo", "info/project.trashinfo"})
            EXPECT_FALSE(test::EntryExists(trash + "/" + gone)) << gone;
        EXPECT_TRUE(test::EntryExists(files + "node_modules/m5"));
        EXPECT_TRUE(test::EntryExists(trash + "/info/node_modules.trashinfo"));
        // a.txt, b.txt and project with what it held (src, main.c).
        const TCleanupTally& summary = fSummaries.back();
        EXPECT_EQ(summary.Removed.Files, 3);
        EXPECT_EQ(summary.Removed.Folders, 2);
        EXPECT_EQ(summary.Left.Folders, 1);
        EXPECT_EQ(summary.Reasons,
                  std::vector<std::string>{
                      "1 item holds more entries than Brenhavel lists for one cleanup and stays."});
    }
}

// The Trash's files/ moved aside whole while the question is open (a user
// keeping their Trash, a sync tool): no item is found at its turn, within
// the first pass or beyond it, and each keeps its .trashinfo, which is what
// restores it from where it went; the summary counts nothing and gives no
// bytes for it. (A user's Trash folder is validated again before anything
// of it goes: moved, it is refused whole.)
TEST_F(TrashRoadTest, ItemsMovedAsideWithTheirFolderKeepTheirTrashInfo) {
    const char* const items[] = {"a.txt", "b.txt", "project", "c.txt"};
    for (const bool passes : {false, true}) {
        for (const auto& [road, name] : {kRoads[0], kRoads[1]}) {
            SCOPED_TRACE(std::string(name) + (passes ? ", pass by pass" : ", in the first pass"));
            const std::string trash = TrashOf(road);
            std::filesystem::remove_all(trash + ".moved");
            for (const char* item : items)
                AddInfo(trash, item);
            std::ofstream(trash + "/files/a.txt") << std::string(5000, 'a');
            std::ofstream(trash + "/files/b.txt") << "b";
            std::ofstream(trash + "/files/c.txt") << "c";
            std::filesystem::create_directories(trash + "/files/project/src");
            std::ofstream(trash + "/files/project/src/main.c") << "m";
            TTempAndTrashServices services = Services();
            if (passes)
                // Room for one small item with its .trashinfo at a time: the rest wait for later passes.
                services.PlanLimits.MaxEntries = 2;
            fUser->OnEachBox([&](const TMessageBoxRequest&) {
                std::error_code once;
                std::filesystem::rename(trash + "/files", trash + ".moved", once);
            });
            Empty(road, trash, services);
            fUser->OnEachBox({});
            for (const char* item : items) {
                EXPECT_TRUE(test::EntryExists(trash + "/info/" + item + ".trashinfo")) << item;
                EXPECT_TRUE(test::EntryExists(trash + ".moved/" + item)) << item;
            }
            const TCleanupTally& summary = fSummaries.back();
            EXPECT_TRUE(summary.Removed.IsEmpty());
            const std::string text = FormatCleanupSummary(summary).Text;
            EXPECT_EQ(text.find(" ("), std::string::npos) << text;
            std::filesystem::remove_all(trash + ".moved");
        }
    }
}

// An item marked immutable, or a folder marked append-only whose file
// cannot go (chattr +i, +a: not even root may remove or move what is so
// marked, nor anything inside it), stays on every road that removes files,
// and each says why in the system's words for EPERM and what the mark
// means, not "Permission denied" as for a folder without write permission.
TEST_F(TrashRoadTest, AMarkedItemStaysAndEveryRoadSaysWhyInWords) {
    // The mark as chattr sets it, cleared at the end so that the folders can go.
    struct Mark {
        Mark(std::string path, std::string flag) : Path(std::move(path)), Flag(std::move(flag)) {
            Set = test::RunTool({"chattr", "+" + Flag, Path}).ExitCode == 0;
        }
        ~Mark() {
            if (Set)
                test::RunTool({"chattr", "-" + Flag, Path});
        }
        std::string Path, Flag;
        bool Set = false;
    };
    const auto reasons = [this] {
        std::string text;
        for (const std::string& reason : fSummaries.back().Reasons)
            text += (text.empty() ? "" : "\n") + reason;
        return text;
    };
    // The road that removes `item` of its folder, and what it shows about the item that stays.
    struct Road {
        std::string Name;
        std::function<std::string()> Folder;
        unsigned Owner = 0;
        std::function<std::string(const std::string& item)> Run;
        std::function<std::string(const std::string& item)> Lead;
    };
    const auto listed = [](const std::string&) { return std::string("1 item could not be removed: "); };
    const auto emptied = [&](TTrashRoad road) {
        return [this, road, reasons](const std::string& item) {
            const std::string trash = ExtractFileDir(ExtractFileDir(item));
            AddInfo(trash, ExtractFileName(item));
            Empty(road, trash, Services());
            EXPECT_TRUE(test::EntryExists(trash + "/info/" + ExtractFileName(item) + ".trashinfo"));
            return reasons();
        };
    };
    // The window's deletion road of a review list, which stops at the first failure.
    const auto deleted = [this](const std::string& item, bool allowUndo) {
        std::optional<TFileOperationResult> result;
        TWindowDeleteRequest request;
        request.Paths = {item};
        request.AllowUndo = allowUndo;
        request.Completion = [&result](const TFileOperationResult& done) { result = done; };
        DeleteThroughFileOperations(std::move(request));
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return result.has_value(); }));
        if (allowUndo)
            return fUser->Boxes().back().Text;
        return result ? FormatDeleteFailureMessage(*result) : std::string();
    };
    const auto folder = [this](const char* name) {
        return [this, name] {
            const std::string path = fMountPoint + "/" + name;
            std::filesystem::create_directories(path);
            return path;
        };
    };
    TOverviewActionDispatcher rows(TCleanupKit(*fSession, fShell, fOverviewRefreshes, Services().Kit));
    RegisterVerifiedCacheCleanups(rows);
    const std::vector<Road> roads = {
        {"the temporary folder", folder("tmp"), 0,
         [&](const std::string& item) {
             TTempAndTrashServices services = Services();
             services.GetTempFolder = [item] { return ExtractFileDir(item); };
             const size_t before = fSummaries.size();
             fUser->Answer({idYes});
             TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
             cleanup.CleanTemporaryFiles();
             EXPECT_TRUE(test::ProcessEventsUntil([&] { return fSummaries.size() > before; }));
             return reasons();
         },
         listed},
        {"the Trash row", [this] { return TrashOf(TTrashRoad::trRow) + "/files"; }, 0,
         emptied(TTrashRoad::trRow), listed},
        {"Tools > Empty Trash", [this] { return TrashOf(TTrashRoad::trMenu) + "/files"; }, 0,
         emptied(TTrashRoad::trMenu), listed},
        {"a user's Trash", [this] { return TrashOf(TTrashRoad::trUserFolder) + "/files"; }, 1000,
         emptied(TTrashRoad::trUserFolder), listed},
        {"a cache row", folder("cache"), 0,
         [&](const std::string& item) {
             const size_t before = fSummaries.size();
             fUser->Answer({idYes});
             rows.Dispatch({.Kind = oekCleanup,
                            .Path = ExtractFileDir(item),
                            .Caption = "Chrome cache",
                            .Amount = 4096,
                            .Action = oaCleanCache,
                            .ActionData = StringArrayToText({ExtractFileDir(item)}),
                            .ItemCount = 1});
             EXPECT_TRUE(test::ProcessEventsUntil([&] { return fSummaries.size() > before; }));
             return reasons();
         },
         listed},
        {"Delete permanently", folder("review"), 0,
         [&](const std::string& item) { return deleted(item, false); },
         [](const std::string&) {
             return std::string("The deletion could not be completed.\r\n\r\n1 item could not be removed: ");
         }},
        {"Move to Trash", folder("review"), 0, [&](const std::string& item) { return deleted(item, true); },
         [](const std::string& item) { return item + "\r\n\r\n"; }},
    };
    const struct {
        const char* Name;
        const char* Flag;
        std::string Cause;
    } marks[] = {
        {"an immutable file", "i",
         "Operation not permitted: a file or folder marked immutable cannot be removed or moved, nor can "
         "anything inside it."},
        {"a folder marked append-only", "a",
         "Operation not permitted: a file or folder marked append-only cannot be removed or moved, nor can "
         "anything inside it."},
    };
    for (const auto& mark : marks) {
        for (const Road& road : roads) {
            SCOPED_TRACE(road.Name + ", " + mark.Name);
            const std::string where = road.Folder();
            const std::string item = where + "/kept";
            if (mark.Flag == std::string("i")) {
                std::ofstream(item) << "k";
            } else {
                std::filesystem::create_directories(item);
                std::ofstream(item + "/inner.txt") << "i";
            }
            test::GiveTree(where, road.Owner);
            {
                const Mark marked(item, mark.Flag);
                if (!marked.Set)
                    GTEST_SKIP() << "this file system keeps no immutable or append-only marks";
                EXPECT_EQ(road.Run(item), road.Lead(item) + mark.Cause);
                EXPECT_TRUE(test::EntryExists(mark.Flag == std::string("i") ? item : item + "/inner.txt"));
            }
            std::filesystem::remove_all(item);
        }
    }
}

// An item a program holds (tail -f on a trashed log) stays: the question
// says so up front, and the summary names the program in words, also when
// nothing could go or the program took the item after the question.
TEST_F(TrashRoadTest, AnItemInUseStaysAndTheSummarySaysByWhom) {
    struct Case {
        const char* Name;
        bool WithOtherItem;
        bool HeldAfterQuestion;
        std::string Question; // "" for none
        std::string Summary;
    };
    const Case cases[] = {
        {"held when asked", true, false,
         "Permanently delete 1 item from your Trash on " + fMountPoint + " (1 in use stays)?",
         "Trash for root cleanup completed with some items left in place.\r\n\r\nRemoved: 1 file"},
        {"the only item, held", false, false, "",
         "Nothing could be removed.\r\n\r\nLeft in place: 1 file\r\n\r\n1 item is in use by tail and stays."},
        {"held after the question", true, true,
         "Permanently delete 2 items from your Trash on " + fMountPoint + "?",
         "Trash for root cleanup completed with some items left in place.\r\n\r\nRemoved: 1 file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string trash = TrashOf(TTrashRoad::trRow);
        std::ofstream(trash + "/files/app.log") << std::string(5000, 'l');
        AddInfo(trash, "app.log");
        if (c.WithOtherItem) {
            std::ofstream(trash + "/files/old.txt") << "o";
            AddInfo(trash, "old.txt");
        }
        std::optional<test::HoldingChild> tail;
        const auto hold = [&] {
            tail.emplace(test::HeldByChild{
                .OpenFile = trash + "/files/app.log", .WorkingFolder = "", .MappedFile = "", .Name = "tail"});
        };
        if (c.HeldAfterQuestion)
            fUser->OnEachBox([&](const TMessageBoxRequest& box) {
                if (box.Caption == "Empty Trash for root?")
                    hold();
            });
        else
            hold();
        const size_t boxes = fUser->Boxes().size();
        Empty(TTrashRoad::trRow, trash, Services());
        fUser->OnEachBox({});
        ASSERT_TRUE(tail && tail->Started());

        const std::vector<TMessageBoxRequest> all = fUser->Boxes();
        const std::vector<TMessageBoxRequest> asked(all.begin() + static_cast<ptrdiff_t>(boxes), all.end());
        if (c.Question.empty()) {
            EXPECT_TRUE(asked.empty());
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].Text, c.Question);
        }
        const TCleanupSummary summary = FormatCleanupSummary(fSummaries.back());
        EXPECT_EQ(summary.Text.rfind(c.Summary, 0), 0u) << summary.Text;
        EXPECT_TRUE(summary.Text.ends_with("\r\n\r\n1 item is in use by tail and stays.")) << summary.Text;
        EXPECT_TRUE(test::EntryExists(trash + "/files/app.log"));
        EXPECT_TRUE(test::EntryExists(trash + "/info/app.log.trashinfo"));
        EXPECT_FALSE(test::EntryExists(trash + "/files/old.txt"));
    }
    // A review list's Delete permanently says it in the same words.
    const std::string review = fImages.MakeFolder("review");
    std::ofstream(review + "/app.log") << "l";
    const test::HoldingChild tail(test::HeldByChild{
        .OpenFile = review + "/app.log", .WorkingFolder = "", .MappedFile = "", .Name = "tail"});
    ASSERT_TRUE(tail.Started());
    std::optional<TFileOperationResult> result;
    TWindowDeleteRequest request;
    request.Paths = {review + "/app.log"};
    request.AllowUndo = false;
    request.ContinueOnError = false;
    request.IdentifyFileInUseApplications = true;
    request.Completion = [&result](const TFileOperationResult& done) { result = done; };
    DeleteThroughFileOperations(std::move(request));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(FormatDeleteFailureMessage(*result),
              "The deletion could not be completed.\r\n\r\n1 item is in use by tail and stays.");
    EXPECT_TRUE(test::EntryExists(review + "/app.log"));
}

// Emptying shows how far it got, and its Cancel stops it: pressed as the
// emptying starts, nothing goes and nothing is reported.
TEST_F(TrashRoadTest, TheWaitWindowShowsProgressAndItsCancelStopsTheEmptying) {
    for (const auto& [road, name] : kRoads) {
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(name) + (cancel ? ", cancelled" : ""));
            const std::string trash = TrashOf(road);
            for (const char* item : {"a.txt", "b.txt"}) {
                std::ofstream(trash + "/files/" + item) << item;
                AddInfo(trash, item);
            }
            WaitWindows windows;
            windows.PressCancel = cancel;
            TTempAndTrashServices services = RoadServices();
            WatchWaitWindows(services, windows);
            if (!cancel) {
                Empty(road, trash, services);
                ASSERT_FALSE(windows.Progress.empty());
                EXPECT_EQ(windows.Progress.back(), "Brenhavel is emptying the Trash: 2 of 2 items done.");
                EXPECT_FALSE(test::EntryExists(trash + "/files/a.txt"));
            } else {
                if (road == TTrashRoad::trUserFolder)
                    test::GiveTree(trash, 1000);
                const size_t summaries = fSummaries.size();
                fUser->Answer({idYes});
                TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
                Start(cleanup, road, trash);
                ASSERT_TRUE(
                    test::ProcessEventsUntil([&] { return !windows.Opened.empty() && windows.Open == 0; }));
                EXPECT_EQ(fSummaries.size(), summaries);
                for (const char* item :
                     {"files/a.txt", "files/b.txt", "info/a.txt.trashinfo", "info/b.txt.trashinfo"})
                    EXPECT_TRUE(test::EntryExists(trash + "/" + item)) << item;
            }
            ASSERT_FALSE(windows.Opened.empty());
            EXPECT_EQ(windows.Opened.back().Cancel, TWaitCancel::wcCancellable);
            EXPECT_EQ(windows.Open, 0);
        }
    }
}

// A Trash that answers EIO (a failing USB stick, a FUSE mount), ENOTCONN
// (a FUSE mount whose program is gone) or ESTALE (a stale NFS handle), or a
// mount that does not answer at all, beside a readable one: it is named with
// the cause the system gave, in words, and left, and the readable one is
// asked about and emptied. Alone, it is told as unreadable, and nothing is
// asked. A mount the listing was not given (one that hangs) is looked into
// neither by the listing nor by the emptying.
TEST_F(TrashRoadTest, AnUnreadableTrashIsNamedAndLeftWhileTheOthersAreEmptied) {
    const struct {
        const char* Name;
        // The error every look into it is answered with; none: every look waits, to the case's end.
        int Error;
        // Its sentence: before the mount's path, and after it ("{}" for the mount's path again).
        std::string Before;
        std::string After;
    } cases[] = {
        {"a failing disk", EIO, "The Trash folder ",
         "/.Trash-" + std::to_string(::getuid()) +
             " could not be read and stays as it is: Input/output error."},
        {"a dead FUSE mount", ENOTCONN, "The Trash folder ",
         "/.Trash-" + std::to_string(::getuid()) +
             " could not be read and stays as it is: {} does not answer."},
        {"a stale handle", ESTALE, "The Trash folder ",
         "/.Trash-" + std::to_string(::getuid()) +
             " could not be read and stays as it is: Stale file handle."},
        // Past a few seconds, as a scan's look at a mount point.
        {"a mount that does not answer", 0, "The Trash on ",
         " could not be read and stays as it is: {} does not answer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string failing = fImages.MakeFolder(std::string("failing-") + std::to_string(c.Error));
        test::FuseTestServer mount(failing, {.Files = {}, .AnsweredThread = static_cast<int>(::gettid())});
        if (!mount.Mounted())
            GTEST_SKIP() << "FUSE mounting is not permitted here";
        if (c.Error != 0)
            mount.AnswerWithError(c.Error);
        else
            mount.Hold(test::TFuseWaits::fwEveryRequest);
        // Every look into this one waits; the test's own thread is answered and counted.
        test::FuseTestServer unlisted(fImages.MakeFolder(std::string("unlisted-") + std::to_string(c.Error)),
                                      {.Files = {}, .AnsweredThread = static_cast<int>(::gettid())});
        unlisted.Hold(test::TFuseWaits::fwEveryRequest);
        std::string unreadable = c.Before + failing + c.After;
        if (const size_t mountNamed = unreadable.find("{}"); mountNamed != std::string::npos)
            unreadable.replace(mountNamed, 2, failing);
        fMounts = {fMountPoint, failing};
        const std::string trash = TrashOf(TTrashRoad::trMenu);
        std::ofstream(trash + "/files/old.txt") << "o";
        AddInfo(trash, "old.txt");
        const size_t boxes = fUser->Boxes().size();
        Empty(TTrashRoad::trMenu, trash, RoadServices());
        ASSERT_EQ(fUser->Boxes().size(), boxes + 1);
        EXPECT_EQ(fUser->Boxes()[boxes].Text,
                  "Permanently delete 1 item from your Trash?\r\n\r\n" + unreadable);
        EXPECT_FALSE(test::EntryExists(trash + "/files/old.txt"));
        EXPECT_EQ(fSummaries.back().Removed.Files, 1);
        EXPECT_TRUE(unlisted.Askers().empty());

        fMounts = {failing};
        TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, RoadServices());
        cleanup.EmptyCurrentUserRecycleBin();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return fUser->Boxes().size() > boxes + 1; }));
        EXPECT_EQ(fUser->Boxes().back().Caption, "Trash cleanup");
        EXPECT_EQ(fUser->Boxes().back().Text, "Brenhavel could not read the Trash.\r\n\r\n" + unreadable);
        EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0) << "the UI thread looked into the mount";
    }
}

TEST_F(TrashCleanupTest, OnlyATrashFolderAsTheRulesHaveItIsListed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // Another user's folder elsewhere on the volume, with what the question would count.
    const auto userFolder = [this](const std::string& path, unsigned owner) {
        for (const char* folder : {"", "/files"})
            ::mkdir((path + folder).c_str(), 0700);
        std::ofstream(path + "/files/theirs.txt") << "t";
        test::GiveTree(path, owner);
    };
    const std::string shared = fMountPoint + "/.Trash";
    const std::string own = fMountPoint + "/.Trash-1000";
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        std::string Row;
        std::string Kept;
    };
    const std::vector<Case> cases = {
        {"shared-link",
         [&] {
             const std::string elsewhere = fMountPoint + "/elsewhere";
             ::mkdir(elsewhere.c_str(), 01777);
             ::chmod(elsewhere.c_str(), 01777);
             userFolder(elsewhere + "/1000", 1000);
             test::MakeSymlink(elsewhere, shared);
         },
         shared + "/1000", fMountPoint + "/elsewhere/1000/files/theirs.txt"},
        {"shared-not-sticky",
         [&] {
             ::mkdir(shared.c_str(), 0777);
             ::chmod(shared.c_str(), 0777);
             userFolder(shared + "/1000", 1000);
         },
         shared + "/1000", shared + "/1000/files/theirs.txt"},
        {"own-link",
         [&] {
             userFolder(fMountPoint + "/t1000", 1000);
             test::MakeSymlink(fMountPoint + "/t1000", own);
         },
         own, fMountPoint + "/t1000/files/theirs.txt"},
        {"own-of-another-user", [&] { userFolder(own, 1001); }, own, own + "/files/theirs.txt"},
    };
    TTempAndTrashServices services = Services();
    services.IsElevated = [] { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Arrange();
        const size_t before = fUser->Boxes().size();
        fUser->Answer({idYes});
        TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
        cleanup.DeleteRecycleBinUser(Row(c.Row, "alice"), false);
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return fUser->Boxes().size() > before; }));
        const TMessageBoxRequest box = fUser->Boxes()[before];
        EXPECT_EQ(box.Caption, "Trash for alice") << box.Text;
        EXPECT_EQ(box.Text.rfind("Brenhavel could not verify that the selected folder", 0), 0u) << box.Text;
        EXPECT_TRUE(test::EntryExists(c.Kept));
        std::filesystem::remove_all(shared);
        std::filesystem::remove_all(own);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, UserFolderCleanupTest,
                         ::testing::Values(UserFolderRoad{"Trash for root?", false},
                                           UserFolderRoad{"Delete unrecognized Trash data?", true}),
                         [](const auto& info) {
                             return info.param.ReportedEmpty ? "ReportedEmpty" : "OtherUser";
                         });

TEST_F(CleanupFixture, TheMenuEmptyTrashNeedsNoScanNamesTheWholeTrashAndRefreshesNothing) {
    // Every Trash of the user is emptied from the menu: the test does not touch the machine's.
    TTempAndTrashServices services = Services();
    std::vector<std::string> emptied;
    services.MountPoints = [] { return std::vector<std::string>{}; };
    services.ListTrashPlace = [](const TTrashPlace& place, TRecycleBinListing& part) {
        EXPECT_EQ(place.Kind, TTrashPlaceKind::tpHome);
        // Reading the Trash may take long (or meet a hostile file): never on the UI thread.
        EXPECT_FALSE(GetUiThread()->IsUiThread());
        TTrashFolderPlan folder;
        folder.Folder = place.Path;
        folder.Offered = 3;
        part.Offered = 3;
        part.Folders.push_back(std::move(folder));
        return S_OK;
    };
    services.BeginEmptyRecycleBin = [&](const std::string& root, TRecycleBinListing listing, uint32_t flags,
                                        TRecycleBinEmptiedProc onComplete, uint32_t serial,
                                        TRecycleBinEmptying) {
        emptied.push_back(root);
        EXPECT_EQ(listing.Offered, 3);
        EXPECT_EQ(flags, SHERB_NOCONFIRMATION);
        EXPECT_EQ(serial, 0u);
        onComplete(TFileOperationResult{}, {.FilesRemoved = 1, .FoldersRemoved = 1, .FilesLeft = 1});
    };
    fUser->Answer({idYes});
    TTempAndTrashCleanup cleanup(*fSession, fShell, fOverviewRefreshes, services);
    cleanup.EmptyCurrentUserRecycleBin();
    // A second click while the Trash is being counted starts nothing more.
    cleanup.EmptyCurrentUserRecycleBin();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fSummaries.empty(); }));
    ASSERT_EQ(Captions(), std::vector<std::string>{"Empty Trash for current user?"});
    EXPECT_EQ(fUser->Boxes()[0].Text, "Permanently delete 3 items from your Trash?");
    EXPECT_EQ(emptied, std::vector<std::string>{""});
    ASSERT_EQ(fSummaries.size(), 1u);
    EXPECT_EQ(fSummaries[0].Title, "Trash for current user cleanup");
    EXPECT_EQ(fSummaries[0].Removed.Files, 1);
    EXPECT_EQ(fSummaries[0].Removed.Folders, 1);
    EXPECT_EQ(fSummaries[0].Left.Files, 1);
    EXPECT_TRUE(fShell.Refreshes.empty());
}

// The drop-down: its totals while it is open, in a real window.
class TempFoldersMenuTest : public CleanupFixture {
protected:
    void SetUp() override {
        fData = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", fDataFolder.Path());
        fShell.CommandBar = new TCommandBar(&fWindow);
        fWindow.setCentralWidget(fShell.CommandBar);
        fShell.Owner = WindowHandleOf(&fWindow);
        TTempAndTrashServices services = Services();
        // Other programs' mounts (and their Trash) come and go: the header shows what this Trash says.
        services.QueryTrashTotals = [this](const THeldEntries&, TTrashUsage& usage,
                                           const std::function<bool()>&) {
            usage.Size = fTrashSize.load();
            usage.NumItems = fTrashItems.load();
            usage.HeldItems = fTrashHeld.load();
            return S_OK;
        };
        services.MoveSelectedToTrash = [this] { ++fMovedToTrash; };
        services.DeleteSelectedPermanently = [this] { ++fDeletedPermanently; };
        fCleanup = std::make_unique<TTempAndTrashCleanup>(*fSession, fShell, fOverviewRefreshes, services);
        fCleanup->InstallCommands(*fShell.CommandBar);
    }
    std::string Text(QAction* action) const { return action->text().toStdString(); }

    QMainWindow fWindow;
    test::TempFolder fDataFolder;
    std::unique_ptr<test::ScopedEnv> fData;
    std::atomic<int64_t> fTrashSize = 0;
    std::atomic<int64_t> fTrashItems = 0;
    std::atomic<int64_t> fTrashHeld = 0;
    std::unique_ptr<TTempAndTrashCleanup> fCleanup;
    int fMovedToTrash = 0;
    int fDeletedPermanently = 0;
};

TEST_F(TempFoldersMenuTest, TheDeleteButtonsOwnClickMovesToTheTrashAndItsArrowOffersBothWays) {
    QToolButton* button = fCleanup->GetDeleteButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    button->click();
    EXPECT_EQ(fMovedToTrash, 1);
    EXPECT_EQ(fDeletedPermanently, 0);
    const QList<QAction*> entries = button->menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    entries[1]->trigger();
    EXPECT_EQ(fDeletedPermanently, 1);
    EXPECT_EQ(fMovedToTrash, 1);
}

TEST_F(TempFoldersMenuTest, TotalsFillTheHeadersAndEnableWhatHasSomethingToEmpty) {
    fTemp.WriteFile("a.txt", std::string(2048, 'a'));
    fTemp.WriteFile("d/b.txt", "b");
    fTemp.WriteFile("theirs.txt", std::string(100000, 't'));
    test::GiveTree(fTemp / "theirs.txt", 65534);
    // A file a program holds stays out of the totals, and the header says so.
    fTemp.WriteFile("held.log", std::string(8192, 'h'));
    test::HoldingChild child({.OpenFile = fTemp / "held.log", .WorkingFolder = {}, .MappedFile = {}});
    ASSERT_TRUE(child.Started());

    fCleanup->BeginTempFolderTotals();
    EXPECT_EQ(Text(fCleanup->GetTrashHeader()), "Trash - refreshing...");
    EXPECT_EQ(Text(fCleanup->GetTempFolderHeader()), "Temp folder - refreshing...");
    // Asking again while it runs starts nothing new and adds no second suffix.
    fCleanup->BeginTempFolderTotals();
    EXPECT_EQ(Text(fCleanup->GetTempFolderHeader()), "Temp folder - refreshing...");
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return Text(fCleanup->GetTempFolderHeader()).find("files") != std::string::npos; }));
    EXPECT_EQ(Text(fCleanup->GetTempFolderHeader()).rfind("Temp folder (", 0), 0u);
    EXPECT_NE(Text(fCleanup->GetTempFolderHeader()).find(", 2 files; 1 in use stays)"), std::string::npos)
        << Text(fCleanup->GetTempFolderHeader());
    EXPECT_EQ(Text(fCleanup->GetTrashHeader()), "Trash (0 bytes, 0 items)");
    EXPECT_TRUE(fCleanup->GetEmptyTempFolderAction()->isEnabled());
    EXPECT_FALSE(fCleanup->GetEmptyTrashAction()->isEnabled());

    // Opening the menu measures again.
    fTrashSize = 2048;
    fTrashItems = 2;
    fTrashHeld = 1;
    fWindow.resize(640, 200);
    fWindow.show();
    fCleanup->GetTempFoldersMenu()->popup(fWindow.mapToGlobal(QPoint(10, 60)));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !fCleanup->IsMeasuringTotals(); }));
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return Text(fCleanup->GetTempFolderHeader()).find("refreshing") == std::string::npos; }));
    // The Trash's items a program holds are left out and said so, as the Temp folder's are.
    EXPECT_EQ(Text(fCleanup->GetTrashHeader()), "Trash (2.0 KB, 2 items; 1 in use stays)");
    EXPECT_TRUE(fCleanup->GetEmptyTrashAction()->isEnabled());
    test::SaveScreenshot(fCleanup->GetTempFoldersMenu()->grab().toImage(), TThemeMode::tmLight,
                         "temp-folders-menu");
    fCleanup->GetTempFoldersMenu()->hide();
}

TEST_F(TempFoldersMenuTest, AnEmptyTempFolderDisablesItsCommandAndACancelledMeasurementLandsNowhere) {
    fCleanup->BeginTempFolderTotals();
    fCleanup->CancelTempFolderTotals();
    fCleanup->LeaveTempFolderTotals();
    // Dropped: the headers keep their suffix until the next measurement.
    EXPECT_EQ(Text(fCleanup->GetTempFolderHeader()), "Temp folder - refreshing...");

    fCleanup->BeginTempFolderTotals();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return Text(fCleanup->GetTempFolderHeader()).find("refreshing") == std::string::npos; }));
    EXPECT_EQ(Text(fCleanup->GetTempFolderHeader()), "Temp folder (0 bytes, 0 files)");
    EXPECT_FALSE(fCleanup->GetEmptyTempFolderAction()->isEnabled());
}

TEST_F(TempFoldersMenuTest, AMountHoldingEveryPoolThreadDoesNotHoldUpTheTotals) {
    test::HeldPool held;
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return held.AllHeld(); }));
    fCleanup->BeginTempFolderTotals();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return Text(fCleanup->GetTempFolderHeader()).find("refreshing") == std::string::npos; }));
    EXPECT_EQ(Text(fCleanup->GetTempFolderHeader()), "Temp folder (0 bytes, 0 files)");
    EXPECT_FALSE(fCleanup->IsMeasuringTotals());
}

} // namespace
} // namespace bh
