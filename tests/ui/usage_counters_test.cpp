// The usage counters: DWORD values that one transaction each reads or raises.

#include "platform/file_system.h"
#include "platform/registry.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/feature_hint_store.h"
#include "ui/usage_counters.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

// Gives each test its own empty configuration and data folders, so counters do not carry over. The
// home folder is declared first because the other two members build their paths from it.
class UsageCountersTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
};

TEST_F(UsageCountersTest, CountersStartAtZeroAndCountEachStart) {
    TFeatureHintUsage usage;
    // Set beforehand to show that reading the counters leaves this field alone.
    usage.SnapshotSaved = true;
    ASSERT_TRUE(ReadUsageCounters(usage));
    EXPECT_EQ(usage.NumScansRan, 0u);
    EXPECT_TRUE(usage.SnapshotSaved);
    EXPECT_TRUE(IncrementUsageCounter("NumScansRan"));
    EXPECT_TRUE(IncrementUsageCounter("NumScansRan"));
    EXPECT_TRUE(IncrementUsageCounter("NumLargeTypesClicks"));
    // An unknown name is refused with false.
    EXPECT_FALSE(IncrementUsageCounter("NumNothing"));
    ASSERT_TRUE(ReadUsageCounters(usage));
    EXPECT_EQ(usage.NumScansRan, 2u);
    EXPECT_EQ(usage.NumLargeTypesClicks, 1u);
    // Reads the value straight from the key, to show that the count is stored as a DWORD under the
    // counter's own name.
    TRegistryKey key;
    ASSERT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, kFeatureHintsKeyPath, TRegAccess::Read, key),
              ERROR_SUCCESS);
    uint32_t stored = 0;
    ASSERT_EQ(key.GetDword("NumScansRan", stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, 2u);
}

TEST_F(UsageCountersTest, AValueOfAnotherTypeReadsZeroAndTheMaximumHolds) {
    TRegistryKey key;
    ASSERT_EQ(TRegistryKey::Create(HKEY_CURRENT_USER, kFeatureHintsKeyPath, key), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("NumSearchesRan", "lots"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("NumScansSaved", 0xFFFFFFFF), ERROR_SUCCESS);
    TFeatureHintUsage usage;
    ASSERT_TRUE(ReadUsageCounters(usage));
    EXPECT_EQ(usage.NumSearchesRan, 0u);
    // The mismatch is not silent: the log names the value, while the read as a whole still
    // succeeds.
    EXPECT_NE(test::DiagnosticLogText().find("NumSearchesRan"), std::string::npos);
    // Raising a value of the wrong type counts from zero, so the text "lots" gives way to 1.
    EXPECT_TRUE(IncrementUsageCounter("NumSearchesRan"));
    // At 0xFFFFFFFF the call still reports success, but the value stays there and does not wrap to
    // 0.
    EXPECT_TRUE(IncrementUsageCounter("NumScansSaved"));
    ASSERT_TRUE(ReadUsageCounters(usage));
    EXPECT_EQ(usage.NumSearchesRan, 1u);
    EXPECT_EQ(usage.NumScansSaved, 0xFFFFFFFFu);
}

// Four threads add 10 each, so exactly 40 must remain. If reading and writing back were separate
// steps, two threads could both read 7 and both store 8, losing one.
TEST_F(UsageCountersTest, IncrementsFromManyThreadsAreNeverLost) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10; ++i)
                IncrementUsageCounter("NumDupeSearchesRan");
        });
    // All threads must have ended before the total is read.
    for (std::thread& thread : threads)
        thread.join();
    TFeatureHintUsage usage;
    ASSERT_TRUE(ReadUsageCounters(usage));
    EXPECT_EQ(usage.NumDupeSearchesRan, 40u);
}

} // namespace
} // namespace bh
