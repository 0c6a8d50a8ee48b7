#pragma once
// The lifetime counter of the bytes the program's own deletions gave back,
// and the day counting began, kept as the decimal values
// "LifetimeSpaceSavings" and "LifetimeSpaceSavingsSince" (days since
// 1899-12-30) of the settings key. Every credit is added to the stored total
// inside one registry transaction, so running instances never lose each
// other's credits; the settings store leaves both values alone.

#include "platform/file_time.h"

#include <cstdint>
#include <functional>

namespace bh {

inline constexpr const char* kLifetimeSpaceSavingsValue = "LifetimeSpaceSavings";
inline constexpr const char* kLifetimeSpaceSavingsSinceValue = "LifetimeSpaceSavingsSince";

struct TLifetimeSavingsTotals {
    int64_t Total = 0;
    // A whole day; 0 when never stamped.
    TDateTime Since = 0;
};

// What the registry holds now (read again on every call, since another
// instance may have credited meanwhile); the last values read when it
// cannot be read.
TLifetimeSavingsTotals ReadLifetimeSpaceSavings();
int64_t GetLifetimeSpaceSavings();
TDateTime GetLifetimeSpaceSavingsSince();

// Adds a positive credit to the stored total (saturating at 2^63 - 1) and
// stamps the start day with Today when none is stored; then tells the
// changed handler. Nothing for 0 or less. A failure is logged
// ("SpaceSavings"), never raised.
void AddLifetimeSpaceSavings(int64_t amount);
void AddLifetimeSpaceSavings(int64_t amount, TDateTime today);

// Called after every credit of this process; none: nobody is told.
void SetSpaceSavingsChangedHandler(std::function<void()> handler);

} // namespace bh
