#include "support/temp_folder.h"
#include "volume/bitlocker_status.h"
#include "volume/volume_test_support.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace bh {
namespace {

// An image file whose boot sector carries the given OEM name.
std::string BootImage(const test::TempFolder& folder, const std::string& name, const char* oemName) {
    std::string bytes(4096, '\0');
    bytes.replace(3, 8, oemName);
    bytes[510] = '\x55';
    bytes[511] = '\xAA';
    return folder.WriteFile(name, bytes);
}

TEST(BitLockerStatus, BootSectorSignatureTellsTheStatus) {
    test::TempFolder folder;
    const std::string locked = BootImage(folder, "locked.img", "-FVE-FS-");
    const std::string plain = BootImage(folder, "plain.img", "MSWIN4.1");
    std::string diagnostic;
    EXPECT_EQ(GetBitLockerAccessStatus(locked, diagnostic, 5000, nullptr), basLocked);
    EXPECT_EQ(diagnostic, "Drive=" + locked + "; MethodResult=0x00000000; LockStatus=1; Access=2");
    EXPECT_EQ(GetBitLockerAccessStatus(plain, diagnostic, 5000, nullptr), basAccessible);
    EXPECT_EQ(diagnostic, "Drive=" + plain + "; MethodResult=0x00000000; LockStatus=0; Access=1");
    // A device that cannot be read gives no answer.
    EXPECT_EQ(GetBitLockerAccessStatus("/dev/null", diagnostic, 5000, nullptr), basUnknown);
    EXPECT_EQ(diagnostic, "EReadError: Short volume read: expected 512, received 0");
}

// The volume of a path is found by the query, inside the timed wait: a hung
// mount cannot stall the caller before the wait begins.
TEST(BitLockerStatus, TheVolumeIsFoundInsideTheTimedQuery) {
    std::atomic<int> started = 0;
    std::thread::id askedOn;
    auto query = [&](const std::string&, std::string&) {
        askedOn = std::this_thread::get_id();
        return ++started, basLocked;
    };
    std::string diagnostic;
    EXPECT_EQ(GetBitLockerAccessStatus("relative/path", diagnostic, 5000, nullptr, query), basUnknown);
    EXPECT_EQ(diagnostic, "BitLocker status requires a drive-letter root path.");
    EXPECT_EQ(started, 0);
    EXPECT_EQ(GetBitLockerAccessStatus("/no/such/folder", diagnostic, 5000, nullptr, query), basLocked);
    EXPECT_EQ(started, 1);
    EXPECT_NE(askedOn, std::this_thread::get_id());
    // The query itself tells paths without a volume.
    for (const char* path : {"/proc", "/no/such/folder"}) {
        EXPECT_EQ(GetBitLockerAccessStatus(path, diagnostic, 5000, nullptr), basUnknown);
        EXPECT_EQ(diagnostic, "BitLocker status requires a drive-letter root path.") << path;
    }
}

TEST(BitLockerStatus, MapLockStatus) {
    EXPECT_EQ(MapLockStatus(0, 0), basAccessible);
    EXPECT_EQ(MapLockStatus(0, 1), basLocked);
    EXPECT_EQ(MapLockStatus(0, 2), basUnknown);
    EXPECT_EQ(MapLockStatus(5, 1), basUnknown);
}

TEST(BitLockerStatus, LockedMessageNamesThePath) {
    EXPECT_EQ(FormatBitLockerLockedMessage("/media/usb/", true),
              "Drive /media/usb became locked by BitLocker during the scan. Unlock the drive and scan it again.");
}

// A query that waits until the test lets it answer.
class TGate {
public:
    TBitLockerQueryFunc Query() {
        return [this](const std::string&, std::string& diagnostic) {
            ++fStarted;
            std::unique_lock lock(fLock);
            fOpened.wait(lock, [&] { return fOpen; });
            diagnostic = "answer";
            return basLocked;
        };
    }
    void Open() {
        std::lock_guard lock(fLock);
        fOpen = true;
        fOpened.notify_all();
    }
    int Started() const { return fStarted; }

private:
    std::mutex fLock;
    std::condition_variable fOpened;
    bool fOpen = false;
    std::atomic<int> fStarted = 0;
};

// Waits until the process's pending query has finished, so tests leave none behind.
void DrainPendingQuery(const std::string& drive) {
    std::string diagnostic;
    GetBitLockerAccessStatus(drive, diagnostic, 5000, nullptr,
                             [](const std::string&, std::string&) { return basUnknown; });
}

TEST(BitLockerStatus, OneQueryAtATime) {
    test::TempFolder folder;
    const std::string c = BootImage(folder, "c.img", "NTFS    ");
    const std::string d = BootImage(folder, "d.img", "NTFS    ");
    TGate gate;
    auto first = std::async(std::launch::async, [&] {
        std::string diagnostic;
        auto status = GetBitLockerAccessStatus(c, diagnostic, 10000, nullptr, gate.Query());
        return std::make_pair(status, diagnostic);
    });
    while (gate.Started() == 0)
        std::this_thread::yield();
    // The cancellation test runs once a caller waits, so the second caller has joined when it is seen.
    std::atomic<bool> secondWaits = false;
    auto second = std::async(std::launch::async, [&] {
        std::string diagnostic;
        auto status = GetBitLockerAccessStatus(
            c, diagnostic, 10000, [&] { return secondWaits = true, false; }, gate.Query());
        return std::make_pair(status, diagnostic);
    });
    while (!secondWaits)
        std::this_thread::yield();
    std::string diagnostic;
    EXPECT_EQ(GetBitLockerAccessStatus(d, diagnostic, 10000, nullptr, gate.Query()), basUnknown);
    EXPECT_EQ(diagnostic, "Another BitLocker status query is still in progress.");
    EXPECT_EQ(GetBitLockerAccessStatus(c, diagnostic, 0, nullptr, gate.Query()), basUnknown);
    EXPECT_EQ(diagnostic, "BitLocker status query timed out after 0 ms.");
    EXPECT_EQ(GetBitLockerAccessStatus(
                  c, diagnostic, 10000, [] { return true; }, gate.Query()),
              basUnknown);
    EXPECT_EQ(diagnostic, "BitLocker status query cancelled.");
    gate.Open();
    EXPECT_EQ(first.get(), std::make_pair(basLocked, std::string("answer")));
    EXPECT_EQ(second.get(), std::make_pair(basLocked, std::string("answer")));
    EXPECT_EQ(gate.Started(), 1);

    // The finished query is forgotten by the next call, which starts a fresh one even for the same drive.
    TGate next;
    next.Open();
    EXPECT_EQ(GetBitLockerAccessStatus(c, diagnostic, 10000, nullptr, next.Query()), basLocked);
    EXPECT_EQ(next.Started(), 1);
    DrainPendingQuery(d);
}

TEST(BitLockerStatus, TimedOutQueryKeepsRunningUntilItFinishes) {
    test::TempFolder folder;
    const std::string c = BootImage(folder, "c.img", "NTFS    ");
    const std::string d = BootImage(folder, "d.img", "NTFS    ");
    TGate gate;
    std::string diagnostic;
    EXPECT_EQ(GetBitLockerAccessStatus(c, diagnostic, 60, nullptr, gate.Query()), basUnknown);
    EXPECT_EQ(diagnostic, "BitLocker status query timed out after 60 ms.");
    EXPECT_EQ(GetBitLockerAccessStatus(d, diagnostic, 10, nullptr, gate.Query()), basUnknown);
    EXPECT_EQ(diagnostic, "Another BitLocker status query is still in progress.");
    gate.Open();
    // Once it has finished, another drive may ask.
    DrainPendingQuery(c);
    EXPECT_EQ(GetBitLockerAccessStatus(d, diagnostic, 10000, nullptr), basAccessible);
}

} // namespace
} // namespace bh
