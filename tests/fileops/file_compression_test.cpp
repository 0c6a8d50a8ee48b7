#include "fileops/file_compression.h"
#include "platform/exceptions.h"
#include "platform/file_attributes.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"
#include "support/watched_progress.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

struct Offer {
    std::string Path;
    std::string ClassName;
    std::string Message;
    DWORD Code = 0;
    bool operator==(const Offer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Offer& offer) {
    return out << offer.Path << " " << offer.ClassName << ": " << offer.Message << " (" << offer.Code << ")";
}

// The inode flag as the file system keeps it.
bool HasCompressionFlag(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int flags = 0;
    bool read = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return read && (flags & FS_COMPR_FL);
}

// The compressed attribute as enumeration reports it.
bool ShowsCompressed(const std::string& path) {
    TFileStatus status;
    return StatAt(AT_FDCWD, path.c_str(), status) == ERROR_SUCCESS &&
           (status.Attributes & FILE_ATTRIBUTE_COMPRESSED);
}

class FileCompressionTest : public ::testing::Test {
protected:
    test::TempFolder fLogFolder;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogFolder.Path()};
    test::TempFolder fTemp;
    std::shared_ptr<test::WatchedProgress> fProgress = std::make_shared<test::WatchedProgress>();
    std::vector<Offer> fOffers;
    bool fGoOn = true;

    TFileErrorFunc Recorder() {
        return [this](const std::exception& e, const std::string& path) {
            DWORD code = 0;
            if (auto* os = dynamic_cast<const EOSError*>(&e))
                code = os->ErrorCode();
            fOffers.push_back({path, ExceptionClassName(e), e.what(), code});
            return fGoOn;
        };
    }

    // A folder "sel" with files and a subfolder in the folder `relative` of
    // the temporary folder; the targets in the order they are processed: the
    // folder, its files, its folders.
    Paths MakeTree(const std::string& relative) {
        std::string sel = relative.empty() ? "sel" : relative + "/sel";
        return {fTemp.MakeFolder(sel), fTemp.WriteFile(sel + "/a.txt", "a"),
                fTemp.WriteFile(sel + "/sub/b.txt", "b"), fTemp / sel + "/sub"};
    }
};

// The folder comes first and its folders last; files in between, in the
// order the listing gave them.
void ExpectTargetOrder(const Paths& actual, const Paths& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_EQ(actual.front(), expected.front());
    EXPECT_EQ(actual.back(), expected.back());
    Paths files(actual.begin() + 1, actual.end() - 1),
        expectedFiles(expected.begin() + 1, expected.end() - 1);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expectedFiles);
}

// Raised once for the whole selection; no target is offered to OnError.
void ExpectNotSupported(const Paths& paths, const IProgressCallbackPtr& progress,
                        const TFileErrorFunc& onError) {
    try {
        SetFileCompression(paths, true, progress, onError);
        ADD_FAILURE() << "no ECompressionNotSupported";
    } catch (const ECompressionNotSupported& e) {
        EXPECT_STREQ(e.what(), "This file system does not compress files.");
    }
}

TEST_F(FileCompressionTest, FileSystemsWithoutCompressionSayItOnceAndOfferNoTarget) {
    // procfs has no inode flags at all.
    ExpectNotSupported({"/proc/version"}, fProgress, Recorder());
    EXPECT_TRUE(fOffers.empty());

    // tmpfs and FAT keep inode flags but refuse compression; ext4 would keep the flag as a bare bit
    // that compresses nothing. Each is tried where it can be mounted.
    struct Mounted {
        std::string Type;
        test::ScopedMount Mount;
    };
    std::vector<Mounted> mounts;
    fTemp.MakeFolder("tmpfs");
    fTemp.MakeFolder("vfat");
    mounts.push_back({"tmpfs", test::ScopedMount::Tmpfs(fTemp / "tmpfs")});
    mounts.push_back({"vfat", test::ScopedMount::LoopImage("vfat", fTemp / "vfat.img", 16, fTemp / "vfat")});
    fTemp.MakeFolder("ext4");
    mounts.push_back({"ext4", test::ScopedMount::LoopImage("ext4", fTemp / "ext4.img", 32, fTemp / "ext4")});
    for (Mounted& m : mounts) {
        if (!m.Mount.Mounted())
            continue;
        SCOPED_TRACE(m.Type);
        fOffers.clear();
        Paths targets = MakeTree(m.Type);
        ExpectNotSupported({targets.front(), targets[1]}, fProgress, Recorder());
        EXPECT_TRUE(fOffers.empty());
        // Nothing is marked, so nothing is drawn as compressed.
        for (const std::string& target : targets) {
            EXPECT_FALSE(HasCompressionFlag(target)) << target;
            EXPECT_FALSE(ShowsCompressed(target)) << target;
        }
    }
}

TEST_F(FileCompressionTest, OnBtrfsTheFlagIsSetOnTheFolderItsFilesAndItsFoldersAndClearedAgain) {
    std::string mountPoint = fTemp.MakeFolder("btrfs");
    auto mount = test::ScopedMount::LoopImage("btrfs", fTemp / "btrfs.img", 128, mountPoint);
    if (!mount.Mounted())
        GTEST_SKIP() << "no btrfs loop mount here";
    Paths targets = MakeTree("btrfs");
    std::string outside = fTemp.WriteFile("btrfs/outside/kept.txt", "k");
    ASSERT_EQ(::symlink((mountPoint + "/outside").c_str(), (targets.front() + "/link").c_str()), 0);

    Paths changed = SetFileCompression({targets.front()}, true, fProgress, Recorder());
    ExpectTargetOrder(changed, targets);
    EXPECT_TRUE(fOffers.empty());
    for (const std::string& path : targets) {
        EXPECT_TRUE(HasCompressionFlag(path)) << path;
        EXPECT_TRUE(ShowsCompressed(path)) << path;
    }
    EXPECT_FALSE(HasCompressionFlag(mountPoint + "/outside"));
    EXPECT_FALSE(HasCompressionFlag(outside));
    EXPECT_TRUE(fProgress->Saw("1:Compressing files and folders."));
    EXPECT_TRUE(fProgress->Saw("2:Compressing file"));
    EXPECT_EQ(fProgress->GetTotal(), 4u);

    changed = SetFileCompression({targets.front()}, false, fProgress, Recorder());
    ExpectTargetOrder(changed, targets);
    for (const std::string& path : targets)
        EXPECT_FALSE(HasCompressionFlag(path)) << path;
    EXPECT_TRUE(fProgress->Saw("1:Decompressing files and folders."));
    EXPECT_TRUE(fProgress->Saw("2:Decompressing file"));

    // Cancelled while the second target is changed: the run stops after it.
    auto progress = std::make_shared<test::WatchedProgress>();
    progress->OnLine = [&](uint32_t n, const std::string& text) {
        if (n == 3 && text == changed[1])
            progress->Cancel();
    };
    Paths partly = SetFileCompression({targets.front()}, true, progress, Recorder());
    EXPECT_EQ(partly, (Paths{changed[0], changed[1]}));
    EXPECT_TRUE(HasCompressionFlag(changed[1]));
    EXPECT_FALSE(HasCompressionFlag(changed[2]));
}

// Decompressing walks every target on any file system (compressing stops at
// one that does not compress), so the refusals show on the temporary folder.
TEST_F(FileCompressionTest, SymbolicLinksAndVanishedTargetsAreRefused) {
    std::string real = fTemp.WriteFile("real/f.txt", "f");
    ASSERT_EQ(::symlink((fTemp / "real").c_str(), (fTemp / "dir_link").c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), (fTemp / "file_link").c_str()), 0);
    std::string gone = fTemp.WriteFile("gone.txt", "g");
    fProgress->OnLine = [&](uint32_t n, const std::string& text) {
        if (n == 1 && text == "Decompressing files and folders.")
            ::unlink(gone.c_str());
    };
    Paths selection{fTemp / "dir_link", fTemp / "dir_link/f.txt", fTemp / "file_link", gone,
                    fTemp / "never there"};

    EXPECT_TRUE(SetFileCompression(selection, false, fProgress, Recorder()).empty());
    EXPECT_EQ(
        fOffers,
        (std::vector<Offer>{
            {selection[0], "EInOutError", "Refusing to compress reparse-point directory: " + selection[0]},
            {selection[1], "EInOutError",
             "Refusing to compress a file through a reparse-point path: " + selection[1]},
            {selection[2], "EInOutError", "Refusing to compress reparse point: " + selection[2]},
            {gone, "Exception", gone + " does not exist"},
        }));
    EXPECT_FALSE(HasCompressionFlag(real));
    EXPECT_NE(
        test::DiagnosticLogText().find("Skipped reparse-point directory. Path=\"" + selection[0] + "\""),
        std::string::npos);

    // OnError answering false stops at the first; without OnError the error propagates.
    fOffers.clear();
    fGoOn = false;
    EXPECT_TRUE(SetFileCompression(selection, false, fProgress, Recorder()).empty());
    EXPECT_EQ(fOffers.size(), 1u);
    EXPECT_THROW(SetFileCompression(selection, false, fProgress, {}), EInOutError);
}

// Answers "cancelled" from its n-th question on.
class CancelsAfter : public test::WatchedProgress {
public:
    explicit CancelsAfter(int answers) : fLeft(answers) {}
    bool HasUserCancelled() override { return --fLeft < 0; }

private:
    int fLeft;
};

TEST_F(FileCompressionTest, CancellingWhileCollectingChangesNothing) {
    Paths targets = MakeTree("");
    // Before the first path, and twice inside the tree walk.
    for (int answers : {0, 1, 2}) {
        auto progress = std::make_shared<CancelsAfter>(answers);
        EXPECT_TRUE(SetFileCompression({targets.front()}, false, progress, Recorder()).empty()) << answers;
        EXPECT_FALSE(progress->Saw("1:Decompressing files and folders.")) << answers;
    }
    EXPECT_TRUE(fOffers.empty());
}

} // namespace
} // namespace bh
