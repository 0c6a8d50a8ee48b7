// The storage and the reclaimable-data analyses share one analysis target
// side by side: its Windows volume context is read from several threads.

#include "storage/windows_volume_context.h"
#include "support/hive_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

// Two threads work on each profile and all four walk the same registry keys, so the same data is
// read at the same moment. The context is loaded before the threads start, and they are joined
// before it goes out of scope, since they capture it by reference.
TEST(WindowsVolumeContextRaceTest, ThreadsShareOneContext) {
    test::TempFolder v;
    v.MakeFolder("Windows/System32/config");
    for (const char* name : {"ann", "bob"}) {
        v.MakeFolder(std::string("Users/") + name + "/AppData/Local/Google/Chrome/User Data/Default/Cache");
        test::HiveWriter hive(v / (std::string("Users/") + name + "/NTUSER.DAT"));
        hive.SetString("Environment", "OneDrive", "C:\\OneDrive");
        hive.Commit();
    }
    {
        test::HiveWriter software(v / "Windows/System32/config/SOFTWARE");
        // Each value equals its key's number, so a thread notices when it is handed another key's
        // data.
        for (int i = 0; i < 50; ++i)
            software.SetDword("Vendor\\Key" + std::to_string(i), "Value", static_cast<uint32_t>(i));
        software.Commit();
    }
    TWindowsVolumeContextPtr context = TWindowsVolumeContext::Load(v.Path());
    ASSERT_EQ(context->GetProfiles().size(), 2u);

    std::vector<std::thread> threads;
    // One slot per thread: each writes only its own, so plain ints suffice, provided the vector is
    // not resized while they run.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const TWindowsProfile& profile = context->GetProfiles()[t % 2];
            for (int i = 0; i < 50; ++i) {
                const std::string data = context->ToTreePath(
                    context->Expand("%LOCALAPPDATA%\\Google\\Chrome\\User Data", &profile));
                // The names differ from the disk in case, so the lookup must find the real folder:
                // default\CACHE has to give Default/Cache.
                if (context->JoinLocation(data, "default\\CACHE") != data + "/Default/Cache")
                    ++failures[t];
                // The key object belongs to this pass of the loop; the threads share only the
                // context behind it.
                TWindowsHiveKey key;
                uint32_t value = 0;
                if (context->OpenLocalMachineKey("SOFTWARE\\Vendor\\Key" + std::to_string(i),
                                                 TRegistryView::Native, key) != ERROR_SUCCESS ||
                    key.GetDword("Value", value) != ERROR_SUCCESS || value != static_cast<uint32_t>(i))
                    ++failures[t];
                std::string text;
                if (context->OpenUserKey(profile, "Environment", key) != ERROR_SUCCESS ||
                    key.GetString("OneDrive", text) != ERROR_SUCCESS)
                    ++failures[t];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
} // namespace bh
