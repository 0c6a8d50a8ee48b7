#include "platform/process_open_files.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace bh {
namespace {

// A fake procfs: processes with descriptors whose links lead nowhere (as
// if to a hung network mount), known only by their fdinfo.
class FakeProc {
public:
    FakeProc() { fProc.WriteFile("self/mountinfo", "24 1 8:1 / / rw - ext4 /dev/sda1 rw\n"); }
    void Process(int pid, const std::string& name, int mountId, std::vector<uint64_t> inodes,
                 const std::string& mountInfo = "") {
        std::string dir = std::to_string(pid);
        fProc.WriteFile(dir + "/comm", name + "\n");
        fProc.MakeFolder(dir + "/fd");
        if (!mountInfo.empty())
            fProc.WriteFile(dir + "/mountinfo", mountInfo);
        int fd = 3;
        for (uint64_t inode : inodes) {
            std::string number = std::to_string(fd++);
            test::MakeSymlink("/hung/nfs/file" + number, fProc / (dir + "/fd/" + number));
            fProc.WriteFile(dir + "/fdinfo/" + number, "pos:\t0\nflags:\t0100000\nmnt_id:\t" +
                                                           std::to_string(mountId) + "\nino:\t" +
                                                           std::to_string(inode) + "\n");
        }
    }
    const std::string& Root() const { return fProc.Path(); }

private:
    test::TempFolder fProc;
};

TEST(ProcessOpenFilesTest, HoldersAreFoundFromProcfsAloneWithoutFollowingTheirFiles) {
    FakeProc proc;
    proc.Process(100, "editor", 24, {11, 12, 13});
    // A process of another mount namespace: its own table names the mount.
    proc.Process(200, "viewer", 77, {21}, "77 1 0:50 / /data rw - nfs4 server:/x rw\n");
    std::set<TFileIdentityKey> wanted{
        {makedev(8, 1), 11}, {makedev(8, 1), 13}, {makedev(0, 50), 21}, {makedev(8, 1), 99}};
    auto holders = FindProcessesHoldingFiles(wanted, {}, proc.Root());
    EXPECT_EQ(holders, (std::map<TFileIdentityKey, std::string>{{{makedev(8, 1), 11}, "editor"},
                                                                {{makedev(8, 1), 13}, "editor"},
                                                                {{makedev(0, 50), 21}, "viewer"}}));
}

// A process with many descriptors is left at once when the search is
// cancelled, not only before the next process.
TEST(ProcessOpenFilesTest, CancellationIsAskedBeforeEveryDescriptor) {
    FakeProc proc;
    std::set<TFileIdentityKey> wanted;
    std::vector<uint64_t> inodes;
    for (uint64_t inode = 1; inode <= 10; ++inode) {
        inodes.push_back(inode);
        wanted.insert({makedev(8, 1), inode});
    }
    proc.Process(100, "holder", 24, inodes);
    EXPECT_EQ(FindProcessesHoldingFiles(wanted, {}, proc.Root()).size(), 10u);
    // The top folder has four entries (., .., self, 100): later questions come from within the process.
    int asked = 0;
    auto holders = FindProcessesHoldingFiles(
        wanted, [&] { return ++asked > 4; }, proc.Root());
    EXPECT_LT(holders.size(), 10u);
}

} // namespace
} // namespace bh
