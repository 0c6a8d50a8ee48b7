/*
 * Keeps counts of feature use as values under one per-user registry key. A single table ties each
 * value name to its field in TFeatureHintUsage and serves both reading and incrementing. Reading
 * collects the counters in a copy inside a read transaction, while an increment reads and writes
 * back inside one write transaction. Registry errors and exceptions reach the caller as false.
 */
#include "ui/usage_counters.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "ui/feature_hint_store.h"

#include <cstddef>
#include <limits>

namespace bh {

namespace {

struct TCounterField {
    const char* Name;
    uint32_t TFeatureHintUsage::*Field;
};

// A counter missing from this table is not read and cannot be incremented, even if the struct has
// a field for it.
constexpr TCounterField kCounters[] = {
    {"NumScansRan", &TFeatureHintUsage::NumScansRan},
    {"NumScansSaved", &TFeatureHintUsage::NumScansSaved},
    {"NumScansOpened", &TFeatureHintUsage::NumScansOpened},
    {"NumSearchesRan", &TFeatureHintUsage::NumSearchesRan},
    {"NumDupeSearchesRan", &TFeatureHintUsage::NumDupeSearchesRan},
    {"NumLargeFilesClicks", &TFeatureHintUsage::NumLargeFilesClicks},
    {"NumRecentFilesClicks", &TFeatureHintUsage::NumRecentFilesClicks},
    {"NumLargeTypesClicks", &TFeatureHintUsage::NumLargeTypesClicks},
};

// The counter's value: 0 when missing or of another type (logged).
uint32_t ReadCounter(const TRegistryKey& key, const char* name) {
    TRegValue value;
    if (key.QueryValue(name, value) != ERROR_SUCCESS)
        return 0;
    uint32_t count = 0;
    if (RegValueDword(value, count) == ERROR_SUCCESS)
        return count;
    LogDiagnostic("FeatureHints",
                  std::string("Ignored the usage counter \"") + name + "\" of an unexpected type.");
    return 0;
}

} // namespace

bool ReadUsageCounters(TFeatureHintUsage& usage) {
    // SnapshotSaved is not a counter and does not come from this key, so it has to survive the
    // reset.
    const bool snapshotSaved = usage.SnapshotSaved;
    usage = TFeatureHintUsage();
    usage.SnapshotSaved = snapshotSaved;
    try {
        TRegistryKey key;
        DWORD e = TRegistryKey::Open(HKEY_CURRENT_USER, kFeatureHintsKeyPath, TRegAccess::Read, key);
        // The key appears with the first increment, so its absence means nothing was counted yet
        // and is a success.
        if (e == ERROR_FILE_NOT_FOUND)
            return true;
        if (e != ERROR_SUCCESS)
            return false;
        // Filled aside and handed over only after the transaction succeeds, so a failure midway
        // leaves the caller with the reset values and not a mixture.
        TFeatureHintUsage read = usage;
        e = key.Transact(TRegTransaction::Read, [&]() -> DWORD {
            for (const TCounterField& counter : kCounters)
                read.*counter.Field = ReadCounter(key, counter.Name);
            return ERROR_SUCCESS;
        });
        if (e != ERROR_SUCCESS)
            return false;
        usage = read;
        return true;
    } catch (...) {
        LogDiagnostic("FeatureHints", DescribeException(std::current_exception()));
        return false;
    }
}

bool IncrementUsageCounter(std::string_view name) {
    const TCounterField* counter = nullptr;
    for (const TCounterField& candidate : kCounters)
        if (SameTextAscii(candidate.Name, name))
            counter = &candidate;
    if (!counter)
        return false;
    try {
        TRegistryKey key;
        // Creates the key when it is not there yet, unlike the read path, which only opens it.
        if (TRegistryKey::Create(HKEY_CURRENT_USER, kFeatureHintsKeyPath, key) != ERROR_SUCCESS)
            return false;
        // Reading and writing share one transaction; apart, two increments at once could both read
        // 5 and both store 6, losing one.
        return key.Transact(TRegTransaction::Write, [&]() -> DWORD {
            uint32_t count = ReadCounter(key, counter->Name);
            // At 4294967295 the count is written back unchanged instead of wrapping to 0, and the
            // call still succeeds.
            if (count < std::numeric_limits<uint32_t>::max())
                ++count;
            return key.SetDword(counter->Name, count);
        }) == ERROR_SUCCESS;
    } catch (...) {
        LogDiagnostic("FeatureHints", DescribeException(std::current_exception()));
        return false;
    }
}

// Returns nothing, so a failed count never holds up the action being counted; an unknown name is
// logged as well.
void CountUsage(std::string_view name) {
    if (!IncrementUsageCounter(name))
        LogDiagnostic("FeatureHints", "Could not count " + std::string(name) + ".");
}

} // namespace bh
