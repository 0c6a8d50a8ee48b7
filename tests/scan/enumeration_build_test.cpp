#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "support/as_nobody.h"
#include "support/diagnostic_log_reading.h"
#include "support/open_file_limit.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// Runs a build that must end: a build that hangs ends the test program with
// a message instead of blocking the suite.
void MustEnd(const std::function<void()>& build) {
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread watchdog([&done] {
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            std::fprintf(stderr, "The build never ended\n");
            std::_Exit(1);
        }
    });
    try {
        build();
    } catch (...) {
        ended.set_value();
        watchdog.join();
        throw;
    }
    ended.set_value();
    watchdog.join();
}

struct TDiskTotals {
    int64_t Folders = 0, Files = 0, Size = 0, Allocated = 0;
};

// An independent walk: every name that is not a folder counts its size, a
// physical file's blocks count once, every folder's own blocks count (the
// walked folder's too), symbolic links are not followed.
TDiskTotals WalkDisk(const std::string& path) {
    TDiskTotals totals;
    std::set<std::pair<dev_t, ino_t>> seen;
    struct stat top {};
    EXPECT_EQ(::lstat(path.c_str(), &top), 0);
    totals.Allocated += top.st_blocks * 512;
    for (const auto& item : fs::recursive_directory_iterator(path)) {
        struct stat st {};
        EXPECT_EQ(::lstat(item.path().c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            ++totals.Folders;
            totals.Allocated += st.st_blocks * 512;
            continue;
        }
        ++totals.Files;
        totals.Size += st.st_size;
        if (st.st_nlink < 2 || seen.insert({st.st_dev, st.st_ino}).second)
            totals.Allocated += st.st_blocks * 512;
    }
    return totals;
}

int64_t BlocksOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_blocks * 512;
}

// What du says of every folder below a root, from lstat() of every entry:
// allocated, as "du -B1" (st_blocks x 512 of the folders themselves and of
// their files, each physical file once, where du meets its names in byte
// order: at its smallest path); logical, the sizes of every name that is not
// a folder ("du -sb --apparent-size --count-links" less the folders' sizes).
struct TDuTotals {
    int64_t Allocated = 0, Logical = 0;
    bool operator==(const TDuTotals&) const = default;
};

std::map<std::string, TDuTotals> DuOfEveryFolder(const std::string& root) {
    struct TItem {
        std::string Path;
        struct stat St {};
    };
    std::vector<TItem> items(1);
    items[0].Path = root;
    EXPECT_EQ(::lstat(root.c_str(), &items[0].St), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        TItem& item = items.emplace_back();
        item.Path = entry.path().string();
        EXPECT_EQ(::lstat(item.Path.c_str(), &item.St), 0);
    }
    std::map<std::pair<dev_t, ino_t>, std::string> carrier;
    for (const TItem& item : items)
        if (!S_ISDIR(item.St.st_mode) && item.St.st_nlink > 1) {
            auto [at, added] = carrier.try_emplace({item.St.st_dev, item.St.st_ino}, item.Path);
            if (!added && item.Path < at->second)
                at->second = item.Path;
        }
    std::map<std::string, TDuTotals> totals;
    for (const TItem& item : items) {
        const bool folder = S_ISDIR(item.St.st_mode);
        const bool carries =
            folder || item.St.st_nlink < 2 || carrier.at({item.St.st_dev, item.St.st_ino}) == item.Path;
        // Every folder from the root down to the item holds it.
        for (fs::path at = folder ? fs::path(item.Path) : fs::path(item.Path).parent_path();;
             at = at.parent_path()) {
            TDuTotals& sums = totals[at.string()];
            sums.Allocated += carries ? item.St.st_blocks * 512 : 0;
            sums.Logical += folder ? 0 : item.St.st_size;
            if (at.string() == root)
                break;
        }
    }
    return totals;
}

// Every folder of the tree, the root first.
std::vector<TIndexedFolder*> FoldersOf(TIndexedFolder* root) {
    std::vector<TIndexedFolder*> folders{root};
    for (size_t i = 0; i < folders.size(); ++i)
        for (TIndexedFolder* child : folders[i]->GetFolders())
            folders.push_back(child);
    return folders;
}

// Admits every entry; optionally runs a probe on the listing thread first.
class TProbeFilter : public IFileFilter {
public:
    explicit TProbeFilter(std::function<void(const TIndexedFile&)> probe) : fProbe(std::move(probe)) {}
    bool IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const override {
        fProbe(fileOrFolder);
        return true;
    }
    std::string GetWildCard() const override { return "*"; }

private:
    std::function<void(const TIndexedFile&)> fProbe;
};

class EnumerationBuildTest : public ::testing::Test {
protected:
    // Files of many sizes, a sparse file, hard links (one of them to a file
    // outside the scanned folder), symbolic links to folders (one back up),
    // to a file and to nothing, an empty folder, a folder wide enough for a
    // name index, and names that Windows could not hold.
    void MakeMixedTree() {
        fDisk.WriteFile("docs/a.txt", std::string(1000, 'a'));
        fDisk.WriteFile("docs/b.txt", std::string(5000, 'b'));
        fDisk.WriteFile("docs/.hidden", "0123456789");
        fDisk.WriteFile("docs/deep/er/still/deeper/leaf.bin", std::string(70000, 'l'));
        fDisk.MakeFolder("empty");
        for (int i = 0; i < 40; ++i)
            fDisk.WriteFile("wide/f" + std::to_string(i) + ".log", std::string(i * 100, 'w'));
        fDisk.WriteFile("sparse.img", "");
        fs::resize_file(fDisk / "sparse.img", 8 << 20);
        fDisk.WriteFile("links/one", std::string(9000, 'h'));
        fs::create_hard_link(fDisk / "links/one", fDisk / "links/two");
        fs::create_hard_link(fDisk / "links/one", fDisk / "docs/three");
        fOutside.WriteFile("solo", std::string(20000, 's'));
        fs::create_hard_link(fOutside / "solo", fDisk / "links/solo");
        fs::create_directory_symlink("..", fDisk / "docs/up");
        fs::create_directory_symlink("docs", fDisk / "dir-link");
        fs::create_symlink("docs/a.txt", fDisk / "file-link");
        fs::create_symlink("nowhere", fDisk / "dangling");
        fDisk.WriteFile("données é/back\\slash", "x");
        fDisk.WriteFile("trailing dot./CON", "yy");
    }

    std::unique_ptr<TIndexedRootFolder> Scan(int32_t allowedThreads, IFileFilterPtr filter = nullptr) {
        auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fDisk.Path(), 7));
        root->SetNumAllowedThreads(allowedThreads);
        root->SetFileFilter(std::move(filter));
        MustEnd([&] { root->CheckInitialize(); });
        return root;
    }

    static void ExpectTotals(TIndexedRootFolder& root, const TDiskTotals& disk) {
        EXPECT_EQ(root.GetTotalFolderNumber(), disk.Folders);
        EXPECT_EQ(root.GetTotalFileNumber(), disk.Files);
        EXPECT_EQ(root.GetTotalFolderSize(), disk.Size);
        EXPECT_EQ(root.GetTotalAllocatedFolderSize(), disk.Allocated);
    }

    static void ExpectEveryFolderEnded(TIndexedRootFolder& root) {
        for (TIndexedFolder* folder : FoldersOf(&root))
            EXPECT_TRUE(folder->GetIsInitialized()) << folder->GetFullPath();
        EXPECT_EQ(root.GetInitCounter(), 0);
        EXPECT_TRUE(root.IsInitDone());
    }

    std::string Log() const { return test::DiagnosticLogText(); }

    test::TempFolder fLogs;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogs.Path()};
    test::TempFolder fDisk;
    test::TempFolder fOutside;
};

TEST_F(EnumerationBuildTest, TotalsEqualAnIndependentWalkWhateverTheTaskLimit) {
    MakeMixedTree();
    const TDiskTotals disk = WalkDisk(fDisk.Path());
    for (int32_t allowed : {0, 1, 2, 16}) {
        SCOPED_TRACE(allowed);
        std::mutex lock;
        std::set<std::thread::id> threads;
        auto root = Scan(allowed, std::make_shared<TProbeFilter>([&](const TIndexedFile&) {
                             std::lock_guard guard(lock);
                             threads.insert(std::this_thread::get_id());
                         }));
        ExpectTotals(*root, disk);
        ExpectEveryFolderEnded(*root);
        EXPECT_EQ(root->GetFailCount(), 0);
        EXPECT_EQ(root->GetSharedAllocatedSize(),
                  BlocksOf(fDisk / "links/one") + BlocksOf(fOutside / "solo"));
        if (allowed == 0) { // without tasks every folder is listed on the calling thread
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

// Sizes a Linux user can check with du, on the file systems where folders
// hold blocks of their own (ext4) and where they hold none (tmpfs, btrfs).
TEST_F(EnumerationBuildTest, EveryFolderTotalEqualsWhatDuCounts) {
    struct Case {
        const char* Name;
        std::function<test::ScopedMount(const std::string& image, const std::string& target)> Mount;
    } cases[] = {
        {"ext4 image",
         [](const std::string& image, const std::string& target) {
             return test::ScopedMount::LoopImage("ext4", image, 64, target);
         }},
        {"tmpfs",
         [](const std::string&, const std::string& target) { return test::ScopedMount::Tmpfs(target, 64); }},
        {"btrfs image",
         [](const std::string& image, const std::string& target) {
             return test::ScopedMount::LoopImage("btrfs", image, 128, target);
         }},
    };
    int mounted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempFolder place;
        const std::string target = place.MakeFolder("mnt");
        test::ScopedMount mount = c.Mount(place / "image", target);
        if (!mount.Mounted())
            continue;
        ++mounted;
        // A folder of many entries holds blocks of its own.
        for (int i = 0; i < 600; ++i)
            place.WriteFile("mnt/wide/an-entry-with-a-longer-name-" + std::to_string(i),
                            std::string(i % 4, 'w'));
        for (int size : {0, 1, 4095, 4096, 4097, 100000})
            place.WriteFile("mnt/sizes/f" + std::to_string(size), std::string(size, 's'));
        place.WriteFile("mnt/sizes/sparse", "");
        fs::resize_file(target + "/sizes/sparse", 8 << 20);
        fs::create_directories(target + "/empty/deeper/still");
        fs::create_symlink("sizes", target + "/link");
        // Names of one file in one folder and in folders apart, the smallest
        // path met last or first, whichever order the listing takes.
        place.MakeFolder("mnt/aa");
        place.WriteFile("mnt/zz/first", std::string(30000, 'a'));
        fs::create_hard_link(target + "/zz/first", target + "/aa/second");
        place.WriteFile("mnt/mm/one", std::string(50000, 'b'));
        fs::create_hard_link(target + "/mm/one", target + "/mm/two");
        fs::create_hard_link(target + "/mm/one", target + "/zz/three");
        ::sync();

        auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(target, 7));
        root->SetNumAllowedThreads(4);
        MustEnd([&] { root->CheckInitialize(); });
        EXPECT_EQ(root->GetFailCount(), 0);
        const std::map<std::string, TDuTotals> du = DuOfEveryFolder(root->GetFullPath());
        for (TIndexedFolder* folder : FoldersOf(root.get())) {
            const std::string path = folder->GetFullPath();
            ASSERT_TRUE(du.count(path)) << path;
            EXPECT_EQ((TDuTotals{folder->GetTotalAllocatedFolderSize(), folder->GetTotalFolderSize()}),
                      du.at(path))
                << path;
        }
        EXPECT_EQ(du.size(), FoldersOf(root.get()).size());
    }
    if (mounted == 0)
        GTEST_SKIP() << "mounting is not permitted here";
}

// Which name of a hard-linked file carries its blocks does not depend on the
// order in which the parallel walk meets the names.
TEST_F(EnumerationBuildTest, TwoScansOfHardLinksGiveTheSameFolderTotals) {
    for (int d = 0; d < 11; ++d)
        fDisk.MakeFolder("d" + std::to_string(d));
    for (int i = 0; i < 40; ++i) {
        const std::string name = "file" + std::to_string(i);
        fDisk.WriteFile("d" + std::to_string(i % 7) + "/" + name, std::string(5000 + i * 4096, 'x'));
        for (int link = 1; link < 4; ++link)
            fs::create_hard_link(fDisk / ("d" + std::to_string(i % 7) + "/" + name),
                                 fDisk / ("d" + std::to_string((i + link * 3) % 11) + "/l" +
                                          std::to_string(link) + "-" + name));
    }
    auto totalsOf = [&] {
        auto root = Scan(16);
        std::map<std::string, int64_t> totals;
        for (TIndexedFolder* folder : FoldersOf(root.get()))
            totals[folder->GetFullPath()] = folder->GetTotalAllocatedFolderSize();
        return totals;
    };
    const std::map<std::string, int64_t> first = totalsOf();
    for (int scan = 0; scan < 4; ++scan)
        EXPECT_EQ(totalsOf(), first);
}

TEST_F(EnumerationBuildTest, EntriesCarryWhatTheDiskSays) {
    MakeMixedTree();
    auto root = Scan(2);
    // Symbolic links are entries of their own and never followed.
    for (const char* name : {"dir-link", "file-link", "dangling"}) {
        TIndexedFile* link = root->FindChild(name);
        ASSERT_NE(link, nullptr) << name;
        EXPECT_FALSE(link->IsFolder()) << name;
        EXPECT_EQ(link->GetAttributes() & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
                  FILE_ATTRIBUTE_REPARSE_POINT)
            << name;
    }
    TIndexedFolder* docs = root->FindChild("docs")->AsFolder();
    EXPECT_FALSE(docs->FindChild("up")->IsFolder());
    EXPECT_TRUE(docs->FindChild(".hidden")->GetAttributes() & FILE_ATTRIBUTE_HIDDEN);
    TIndexedFile* sparse = root->FindChild("sparse.img");
    EXPECT_TRUE(sparse->GetAttributes() & FILE_ATTRIBUTE_SPARSE_FILE);
    EXPECT_EQ(sparse->GetSize(), 8 << 20);
    EXPECT_LT(sparse->GetAllocatedSize(), 8 << 20);
    EXPECT_TRUE(root->FindChild("empty")->AsFolder()->GetIsInitialized());

    // Three names of one file: one carries the blocks, all show them.
    TIndexedFolder* links = root->FindChild("links")->AsFolder();
    std::vector<TIndexedFile*> names{links->FindChild("one"), links->FindChild("two"),
                                     docs->FindChild("three")};
    int64_t carried = 0;
    for (TIndexedFile* name : names) {
        ASSERT_TRUE(name->GetIsHardLinked());
        EXPECT_TRUE(name->SamePhysicalFile(names[0]));
        EXPECT_EQ(name->GetHardLinkCount(), 3);
        EXPECT_EQ(name->GetDisplayAllocatedSize(), names[0]->GetPhysicalAllocatedSize());
        carried += name->GetAllocatedSize();
    }
    EXPECT_EQ(carried, names[0]->GetPhysicalAllocatedSize());
    // A name whose other link lies outside the scan still carries its file.
    TIndexedFile* solo = links->FindChild("solo");
    EXPECT_TRUE(solo->GetIsHardLinked());
    EXPECT_EQ(solo->GetAllocatedSize(), solo->GetPhysicalAllocatedSize());
    EXPECT_EQ(solo->GetPotentialReclaimableSize(), 0);
}

// A listing keeps its folder's batched sums in a record of its own and hands
// them all up before the folder counts as listed: every 128 files and at the
// end, with the subfolders it found and their own blocks.
TEST_F(EnumerationBuildTest, AListingHandsItsSumsUpBeforeItsFolderIsListed) {
    int64_t blocks = BlocksOf(fDisk.Path());
    for (int i = 0; i < 300; ++i) {
        fDisk.WriteFile("f" + std::to_string(i), "abc");
        blocks += BlocksOf(fDisk / ("f" + std::to_string(i)));
    }
    fDisk.WriteFile("sub/g", "12345");
    fDisk.MakeFolder("only/folders/below");
    blocks += BlocksOf(fDisk / "sub") + BlocksOf(fDisk / "only");
    auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fDisk.Path(), 7));
    root->SetNumAllowedThreads(0);
    int64_t filesWhenListed = -1, foldersWhenListed = -1, allocatedWhenListed = -1,
            propagationsWhenListed = -1;
    root->SetOnInitialized([&](TIndexedFolder* folder) {
        filesWhenListed = folder->GetTotalFileNumber();
        foldersWhenListed = folder->GetTotalFolderNumber();
        allocatedWhenListed = folder->GetTotalAllocatedFolderSize();
        propagationsWhenListed = root->GetInitialScanBatchPropagationCount();
    });
    MustEnd([&] { root->CheckInitialize(); });
    EXPECT_EQ(filesWhenListed, 300);
    EXPECT_EQ(foldersWhenListed, 2);
    EXPECT_EQ(allocatedWhenListed, blocks);
    EXPECT_EQ(propagationsWhenListed, 3);
    EXPECT_EQ(root->GetTotalFolderNumber(), 4);
    EXPECT_EQ(root->GetTotalFileNumber(), 301);
    EXPECT_EQ(root->GetTotalFolderSize(), 905);
    EXPECT_EQ(root->GetThisFolderSize(), 900);
}

// A listing's files are in its folder's own sums (size, blocks, reclaimable
// space) by the time the folder counts as listed, in one batch or several.
TEST_F(EnumerationBuildTest, AListedFolderHoldsItsFilesOwnSums) {
    for (int count : {3, 300}) {
        const std::string folder = fDisk / ("files" + std::to_string(count));
        SCOPED_TRACE(folder);
        int64_t blocks = 0;
        for (int i = 0; i < count; ++i) {
            const std::string name = folder + "/f" + std::to_string(i);
            fDisk.WriteFile(name.substr(fDisk.Path().size() + 1), "abc");
            blocks += BlocksOf(name);
        }
        auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(folder, 7));
        root->SetNumAllowedThreads(0);
        std::array<int64_t, 3> whenListed{-1, -1, -1};
        root->SetOnInitialized([&](TIndexedFolder* listed) {
            whenListed = {listed->GetThisFolderSize(), listed->GetThisAllocatedSize(),
                          listed->GetThisReclaimableSize()};
        });
        MustEnd([&] { root->CheckInitialize(); });
        EXPECT_EQ(whenListed, (std::array<int64_t, 3>{3 * count, blocks, blocks}));
    }
}

// Counts the threads that ended after they listed a folder.
std::atomic<int> gListingThreadsEnded{0};

struct TListingThreadProbe {
    bool Listed = false;
    ~TListingThreadProbe() {
        if (Listed)
            ++gListingThreadsEnded;
    }
};

thread_local TListingThreadProbe tListingThreadProbe;

// What a listing thread keeps goes with the build or the refresh that
// listed on it: its threads have ended (their thread-local objects too) when
// it returns.
TEST_F(EnumerationBuildTest, TheThreadsABuildOrARefreshListedOnHaveEndedWhenItReturns) {
    for (int f = 0; f < 16; ++f)
        fDisk.WriteFile("top/f" + std::to_string(f) + "/a", "x");
    struct TCase {
        const char* Name;
        std::function<void(TIndexedRootFolder&)> Prepare, List;
    };
    const TCase cases[] = {
        {"build", [](TIndexedRootFolder&) {}, [](TIndexedRootFolder& root) { root.CheckInitialize(); }},
        {"refresh of a folder", [](TIndexedRootFolder& root) { root.CheckInitialize(); },
         [](TIndexedRootFolder& root) { root.FindChild("top")->AsFolder()->Refresh(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::thread::id listedHere = std::this_thread::get_id();
        std::mutex listersLock;
        std::set<std::thread::id> listers;
        bool watching = false;
        auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fDisk.Path(), 7));
        root->SetNumAllowedThreads(4);
        // The filter is asked on the thread that lists the entry.
        root->SetFileFilter(std::make_shared<test::TWatchingFilter>([&](const TIndexedFile&) {
            if (watching && std::this_thread::get_id() != listedHere) {
                tListingThreadProbe.Listed = true;
                std::lock_guard lock(listersLock);
                listers.insert(std::this_thread::get_id());
            }
            return true;
        }));
        MustEnd([&] { c.Prepare(*root); });
        watching = true;
        gListingThreadsEnded = 0;
        MustEnd([&] { c.List(*root); });
        EXPECT_EQ(root->GetTotalFolderNumber(), 17);
        EXPECT_EQ(root->GetTotalFileNumber(), 16);
        ASSERT_FALSE(listers.empty()); // the folders are handed on to tasks
        EXPECT_EQ(gListingThreadsEnded, static_cast<int>(listers.size()));
    }
}

TEST_F(EnumerationBuildTest, TheFileFilterDecidesOnFilesOnly) {
    MakeMixedTree();
    auto root = Scan(2, std::make_shared<TFileNameFilter>("*.txt"));
    EXPECT_EQ(root->GetTotalFileNumber(), 2); // docs/a.txt and docs/b.txt
    EXPECT_EQ(root->GetTotalFolderSize(), 6000);
    EXPECT_EQ(root->GetTotalFolderNumber(), WalkDisk(fDisk.Path()).Folders);
}

TEST_F(EnumerationBuildTest, AnUnreadableFolderIsRecordedAndTheScanGoesOn) {
    ASSERT_EQ(::chmod(fDisk.Path().c_str(), 0755), 0);
    fDisk.WriteFile("open/a.txt", "aaa");
    fDisk.WriteFile("closed/secret.txt", "secret");
    fDisk.WriteFile("later/b.txt", "bbbbb");
    ASSERT_EQ(::chmod((fDisk / "closed").c_str(), 0700), 0);
    const std::string closed = fDisk / "closed";
    const int result = test::RunAsNobody([&] {
        // No tasks: a forked child must not rely on the parent's pool threads.
        auto root = Scan(0);
        const auto failed = root->GetFailedFolders();
        if (failed.size() != 1 || failed[0].FileName != closed ||
            failed[0].ErrorCode != ERROR_ACCESS_DENIED || failed[0].MessageText != "Permission denied")
            return 1;
        TIndexedFile* folder = root->FindChild("closed");
        if (!folder || !folder->IsFolder() || !folder->AsFolder()->GetIsInitialized() ||
            folder->AsFolder()->GetTotalFileNumber() != 0)
            return 2;
        return root->GetTotalFileNumber() == 2 && root->GetTotalFolderSize() == 8 && root->IsInitDone() ? 0
                                                                                                        : 3;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(EnumerationBuildTest, CancellationEndsEveryCountedFolder) {
    for (int f = 0; f < 12; ++f)
        for (int i = 0; i < 20; ++i)
            fDisk.WriteFile(
                std::string("f").append(std::to_string(f)).append("/g/file").append(std::to_string(i)), "x");

    // Cancelled as soon as the root is listed: nothing below it is listed.
    auto atRoot = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fDisk.Path(), 7));
    atRoot->SetOnInitialized([root = atRoot.get()](TIndexedFolder*) { root->SetCancelled(true); });
    MustEnd([&] { atRoot->CheckInitialize(); });
    EXPECT_TRUE(atRoot->GetIsInitialized());
    EXPECT_EQ(atRoot->GetFolders().size(), 12u);
    for (TIndexedFolder* folder : atRoot->GetFolders())
        EXPECT_FALSE(folder->GetIsInitialized());
    EXPECT_EQ(atRoot->GetInitCounter(), 0);
    EXPECT_TRUE(atRoot->IsInitDone());

    // Cancelled in the middle, with tasks running: the build still ends.
    for (int32_t allowed : {0, 4}) {
        SCOPED_TRACE(allowed);
        auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fDisk.Path(), 7));
        root->SetNumAllowedThreads(allowed);
        std::atomic<int> seen{0};
        root->SetFileFilter(std::make_shared<TProbeFilter>([&seen, r = root.get()](const TIndexedFile&) {
            if (++seen == 60)
                r->SetCancelled(true);
        }));
        MustEnd([&] { root->CheckInitialize(); });
        EXPECT_LT(root->GetTotalFileNumber(), 240);
        EXPECT_EQ(root->GetInitCounter(), 0);
        EXPECT_TRUE(root->IsInitDone());
    }
}

// A listing that raises in the middle must not leave the folders queued
// behind it (or found by it) pending for ever.
TEST_F(EnumerationBuildTest, AListingThatRaisesEndsEveryQueuedFolder) {
    for (int f = 0; f < 6; ++f) {
        const std::string folder = "top/f" + std::to_string(f);
        for (int i = 0; i < 5; ++i)
            fDisk.WriteFile(folder + "/file" + std::to_string(i), "12345");
        fDisk.WriteFile(folder + "/inner/deep.txt", "deep");
    }
    fDisk.WriteFile("top/f2/boom", "!");
    const std::string failing = fDisk / "top/f2";
    for (int32_t allowed : {0, 4}) {
        SCOPED_TRACE(allowed);
        auto root = Scan(allowed, std::make_shared<TProbeFilter>([](const TIndexedFile& entry) {
                             if (entry.GetName() == "boom")
                                 throw EInOutError("Simulated read failure", ERROR_READ_FAULT);
                         }));
        ExpectEveryFolderEnded(*root);
        const auto failed = root->GetFailedFolders();
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].FileName, failing);
        EXPECT_EQ(failed[0].ErrorCode, ERROR_READ_FAULT);
        EXPECT_EQ(failed[0].MessageText, "EInOutError: Simulated read failure");
        // Every other folder is complete; the failing one keeps what it read.
        TIndexedFolder* top = root->FindChild("top")->AsFolder();
        for (TIndexedFolder* folder : top->GetFolders()) {
            if (folder->GetName() != "f2") {
                EXPECT_EQ(folder->GetTotalFileNumber(), 6) << folder->GetName();
            }
        }
        EXPECT_LE(top->FindChild("f2")->AsFolder()->GetTotalFileNumber(), 6);
    }
    EXPECT_NE(Log().find("Folder listing failed. Path=\"" + failing +
                         "\"; Error=\"EInOutError: Simulated read failure\""),
              std::string::npos);
}

// Queued folders hold no descriptor of their own: a wide tree is scanned
// completely with a few dozen descriptors to spare. (The wide level lies
// below the top, where one thread queues all of it.)
TEST_F(EnumerationBuildTest, NoFolderIsLostUnderASmallDescriptorLimit) {
    constexpr int kWide = 150;
    for (int f = 0; f < kWide; ++f)
        for (int g = 0; g < 3; ++g)
            fDisk.WriteFile("top/w" + std::to_string(f) + "/g" + std::to_string(g) + "/leaf", "1");
    for (int32_t allowed : {0, 4}) {
        SCOPED_TRACE(allowed);
        std::unique_ptr<TIndexedRootFolder> root;
        {
            test::ScopedOpenFileLimit limit(32);
            if (!limit.Lowered())
                GTEST_SKIP() << "the descriptor limit cannot be lowered here";
            root = Scan(allowed);
        }
        EXPECT_EQ(root->GetFailCount(), 0);
        EXPECT_EQ(root->GetTotalFolderNumber(), 1 + kWide * 4);
        EXPECT_EQ(root->GetTotalFileNumber(), kWide * 3);
        ExpectEveryFolderEnded(*root);
    }
}

TEST_F(EnumerationBuildTest, AnotherFileSystemIsNotEntered) {
    fDisk.WriteFile("here.txt", "here");
    fDisk.MakeFolder("mounted");
    test::ScopedMount mount = test::ScopedMount::Tmpfs(fDisk / "mounted");
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    fDisk.WriteFile("mounted/there.txt", "there");
    auto root = Scan(2);
    TIndexedFolder* mounted = root->FindChild("mounted")->AsFolder();
    ASSERT_NE(mounted, nullptr);
    EXPECT_TRUE(mounted->GetIsInitialized());
    EXPECT_EQ(mounted->GetTotalFileNumber(), 0);
    EXPECT_EQ(root->GetTotalFileNumber(), 1);
    EXPECT_EQ(root->GetFailCount(), 0);

    // Re-listed on its own, the mount point is still not entered.
    mounted->Refresh();
    EXPECT_EQ(mounted->GetTotalFileNumber(), 0);
    EXPECT_EQ(root->GetFailCount(), 0);
}

TEST_F(EnumerationBuildTest, ANewFolderIsListedAndASecondBuildChangesNothing) {
    fDisk.WriteFile("a.txt", "aaa");
    auto root = Scan(2);
    fDisk.WriteFile("new/sub/b.txt", "bbbb");
    fDisk.WriteFile("new/c.txt", "cc");
    TIndexedFile* added = root->AddNewChild(fDisk / "new");
    ASSERT_TRUE(added && added->IsFolder());
    MustEnd([&] { root->WaitToComplete(); });
    EXPECT_EQ(added->AsFolder()->GetTotalFileNumber(), 2);
    EXPECT_EQ(root->GetTotalFileNumber(), 3);
    EXPECT_EQ(root->GetTotalFolderSize(), 9);
    EXPECT_EQ(root->GetTotalFolderNumber(), 2);
    EXPECT_EQ(root->GetInitCounter(), 0);

    // Listed folders are not listed again, the root's build included.
    fDisk.WriteFile("d.txt", "dddd");
    MustEnd([&] {
        root->CheckInitialize();
        root->FindChild("new")->AsFolder()->CheckInitialize();
    });
    EXPECT_EQ(root->GetTotalFileNumber(), 3);
    EXPECT_EQ(root->GetInitCounter(), 0);
}

} // namespace
} // namespace bh
