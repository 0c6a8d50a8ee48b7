/*
 * Keeps a running total of bytes saved, with the day of the first credit, as decimal strings in
 * the current user's registry settings. A credit reads, updates and writes both values in one
 * write transaction, then calls the registered change handler. Reads go to the registry each time.
 * The last pair read or written successfully is also held in memory, and is what a read returns
 * when the registry fails.
 */
#include "cleanup/lifetime_space_savings.h"

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "platform/exceptions.h"
#include "platform/registry.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace bh {

namespace {

constexpr int64_t kMaxTotal = std::numeric_limits<int64_t>::max();

// Guards both variables below; it is not recursive, so it must not be held while foreign code
// runs.
std::mutex gLock;
TLifetimeSavingsTotals gLastRead;
std::function<void()> gChanged;

// A decimal whole number, 0 when missing or not a number.
template <typename TNumber> TNumber ParseStored(const TRegistryKey& key, const char* name) {
    // The whole text must be a number in the range of TNumber: "12x", " 12" and an overflowing
    // value all give 0.
    std::string text;
    if (key.GetString(name, text) != ERROR_SUCCESS)
        return 0;
    TNumber value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

// Negative stored values become 0, which the overflow test in AddLifetimeSpaceSavings relies on.
TLifetimeSavingsTotals ReadStored(const TRegistryKey& key) {
    TLifetimeSavingsTotals totals;
    totals.Total = std::max<int64_t>(ParseStored<int64_t>(key, kLifetimeSpaceSavingsValue), 0);
    totals.Since = std::max<int32_t>(ParseStored<int32_t>(key, kLifetimeSpaceSavingsSinceValue), 0);
    return totals;
}

void Remember(const TLifetimeSavingsTotals& totals) {
    std::lock_guard lock(gLock);
    gLastRead = totals;
}

} // namespace

TLifetimeSavingsTotals ReadLifetimeSpaceSavings() {
    try {
        TRegistryKey key;
        DWORD e = TRegistryKey::Open(HKEY_CURRENT_USER, kSettingsKeyPath, TRegAccess::Read, key);
        // A missing key is a valid empty state, not a failure, so it also clears the remembered
        // totals.
        if (e == ERROR_FILE_NOT_FOUND) {
            Remember({});
            return {};
        }
        TLifetimeSavingsTotals totals;
        if (e == ERROR_SUCCESS)
            e = key.Transact(TRegTransaction::Read, [&]() -> DWORD {
                totals = ReadStored(key);
                return ERROR_SUCCESS;
            });
        if (e == ERROR_SUCCESS) {
            Remember(totals);
            return totals;
        }
        LogDiagnostic("SpaceSavings", "Could not read the lifetime savings: " + SysErrorMessage(e));
    } catch (...) {
        LogDiagnostic("SpaceSavings", DescribeException(std::current_exception()));
    }
    // Reached only after an error or exception; the totals are zero if nothing was remembered yet.
    std::lock_guard lock(gLock);
    return gLastRead;
}

int64_t GetLifetimeSpaceSavings() {
    return ReadLifetimeSpaceSavings().Total;
}

TDateTime GetLifetimeSpaceSavingsSince() {
    return ReadLifetimeSpaceSavings().Since;
}

void AddLifetimeSpaceSavings(int64_t amount) {
    AddLifetimeSpaceSavings(amount, NowLocal());
}

void AddLifetimeSpaceSavings(int64_t amount, TDateTime today) {
    if (amount <= 0)
        return;
    try {
        TRegistryKey key;
        DWORD e = TRegistryKey::Create(HKEY_CURRENT_USER, kSettingsKeyPath, key);
        TLifetimeSavingsTotals totals;
        if (e == ERROR_SUCCESS)
            // Read and written in one transaction: a credit of another
            // instance lands before or after this one, never in between.
            e = key.Transact(TRegTransaction::Write, [&]() -> DWORD {
                totals = ReadStored(key);
                // The first credit sets the day and later ones keep it. The fraction is dropped:
                // 45000.75 is stored as 45000.
                if (totals.Since <= 0)
                    totals.Since = std::floor(today);
                // Compares before adding, so the sum cannot overflow: with kMaxTotal - 4 stored, a
                // credit of 10 gives kMaxTotal.
                totals.Total = totals.Total > kMaxTotal - amount ? kMaxTotal : totals.Total + amount;
                if (DWORD set = key.SetString(kLifetimeSpaceSavingsValue, std::to_string(totals.Total)))
                    return set;
                return key.SetString(kLifetimeSpaceSavingsSinceValue,
                                     std::to_string(static_cast<int64_t>(totals.Since)));
            });
        if (e == ERROR_SUCCESS)
            Remember(totals);
        else
            LogDiagnostic("SpaceSavings", "ERegistryException: Could not add " + std::to_string(amount) +
                                              " bytes to the lifetime savings: " + SysErrorMessage(e));
    } catch (...) {
        LogDiagnostic("SpaceSavings", DescribeException(std::current_exception()));
    }
    // Copied under the lock but called outside it, so the handler can read the totals without
    // deadlocking.
    std::function<void()> changed;
    {
        std::lock_guard lock(gLock);
        changed = gChanged;
    }
    if (changed)
        changed();
}

void SetSpaceSavingsChangedHandler(std::function<void()> handler) {
    std::lock_guard lock(gLock);
    gChanged = std::move(handler);
}

} // namespace bh
