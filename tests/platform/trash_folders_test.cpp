#include "platform/trash_folders.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

// A trash of the user's with one trashed folder, as the Trash writer leaves it.
std::string MakeTrash(const test::TempFolder& temp, const std::string& name) {
    temp.WriteFile(name + "/files/old-folder/a.txt", std::string(5000, 'a'));
    temp.WriteFile(name + "/info/old-folder.trashinfo", "[Trash Info]\nPath=/old-folder\n");
    for (const std::string& folder : {name, name + "/files", name + "/info"})
        EXPECT_EQ(::chmod((temp / folder).c_str(), 0700), 0);
    return temp / name;
}

int64_t PeakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

// AddTrashUsage on a thread of its own; a reading that has not ended after
// three seconds ends the test program (it would otherwise hang or fill memory).
// A reading that does not wait takes milliseconds; the margin is for a
// loaded machine, not for the reading.
DWORD AddTrashUsageUnlessItHangs(const std::string& trash, TTrashUsage& usage) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    DWORD result = ERROR_SUCCESS;
    std::thread reader([&] {
        const DWORD e = AddTrashUsage(trash, usage);
        std::lock_guard guard(lock);
        result = e;
        done = true;
        ended.notify_one();
    });
    std::unique_lock wait(lock);
    if (!ended.wait_for(wait, std::chrono::seconds(3), [&] { return done; })) {
        ADD_FAILURE() << "the Trash reading of " << trash << " did not end";
        std::abort();
    }
    wait.unlock();
    reader.join();
    return result;
}

// A Trash read a part of files/ at a time counts every item of every part,
// each trashed folder with what lies below it, as du counts the space.
TEST(TrashFolders, ATrashOfManyPartsIsCountedWhole) {
    test::TempFolder temp;
    const std::string trash = MakeTrash(temp, "Trash");
    constexpr int kItems = 1500;
    for (int i = 0; i < kItems; ++i) {
        const std::string name = std::to_string(i) + std::string(200, 'n');
        if (i % 500 == 0)
            temp.WriteFile("Trash/files/" + name + "/inside/b", std::string(3000, 'b'));
        else
            temp.WriteFile("Trash/files/" + name, "x");
    }
    int64_t allocated = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(trash + "/files")) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        allocated += st.st_blocks * 512;
    }
    TTrashUsage usage;
    ASSERT_EQ(AddTrashUsageUnlessItHangs(trash, usage), ERROR_SUCCESS);
    EXPECT_EQ(usage.NumItems, kItems + 1);
    EXPECT_EQ(usage.Size, allocated);
    EXPECT_EQ(usage.HeldItems, 0);
}

TEST(TrashFolders, ATrashThatIsNotTheUsersOwnAddsNothing) {
    test::TempFolder temp;
    const std::string own = MakeTrash(temp, "own");
    TTrashUsage usage;
    ASSERT_EQ(AddTrashUsage(own, usage), ERROR_SUCCESS);
    EXPECT_EQ(usage.NumItems, 1);
    EXPECT_GE(usage.Size, 5000);

    const std::string open = MakeTrash(temp, "open");
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    test::MakeSymlink(own, temp / "link");
    std::vector<std::string> others{open, temp / "link"};
    if (::geteuid() == 0) {
        const std::string theirs = MakeTrash(temp, "theirs");
        test::GiveTree(theirs, 65534);
        others.push_back(theirs);
    }
    for (const std::string& trash : others) {
        SCOPED_TRACE(trash);
        TTrashUsage none;
        EXPECT_EQ(AddTrashUsage(trash, none), ERROR_SUCCESS);
        EXPECT_EQ(none.NumItems, 0);
        EXPECT_EQ(none.Size, 0);
    }
}

TEST(TrashFolders, ADirectorySizesCacheThatIsNoPlainFileIsNeitherWaitedForNorReadWhole) {
    test::TempFolder temp;
    const std::string fifo = MakeTrash(temp, "fifo");
    ASSERT_EQ(::mkfifo((fifo + "/directorysizes").c_str(), 0600), 0);
    const std::string zero = MakeTrash(temp, "zero");
    test::MakeSymlink("/dev/zero", zero + "/directorysizes");
    for (const std::string& trash : {fifo, zero}) {
        SCOPED_TRACE(trash);
        const int64_t peakBefore = PeakResidentBytes();
        TTrashUsage usage;
        EXPECT_EQ(AddTrashUsageUnlessItHangs(trash, usage), ERROR_SUCCESS);
        EXPECT_LT(PeakResidentBytes() - peakBefore, int64_t{64} << 20);
        // The folder is measured by walking it instead.
        EXPECT_EQ(usage.NumItems, 1);
        EXPECT_GE(usage.Size, 5000);
    }
}

} // namespace
} // namespace bh
