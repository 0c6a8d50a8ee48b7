/*
 * Moves the hint states between a registry key and a TFeatureHintStates object. Both directions
 * walk the kinds by number and build value names from the definitions' ids, so the reader finds
 * what the writer stored. The reader skips a damaged value and goes on, while the writer stops at
 * the first failing call and returns its error code. A writer that stops halfway has already
 * changed some values, which is why callers need to wrap it in a transaction.
 */
#include "ui/feature_hint_store.h"

#include "foundation/diagnostic_log.h"

#include <cstring>

namespace bh {

namespace {

constexpr const char* kStatesValue = "States";

// For fhSaveCompare this gives "LastShown.save-compare". A changed Id in the definitions would
// leave the values stored under the old name unread.
std::string LastShownValue(TFeatureHintKind kind) {
    return std::string("LastShown.") + GetFeatureHintDefinition(kind).Id;
}

std::string ReservedByValue(TFeatureHintKind kind) {
    return std::string("ReservedBy.") + GetFeatureHintDefinition(kind).Id;
}

void LogSkippedValue(const std::string& name) {
    LogDiagnostic("FeatureHints", "Ignored the suggestion value \"" + name + "\" of an unexpected type.");
}

} // namespace

bool ReadFeatureHintStates(const TRegistryKey& key, TFeatureHintStates& states) {
    // Start from empty states, so that nothing the caller's object held before survives, even when
    // the answer is false.
    states = TFeatureHintStates();
    TRegValue value;
    DWORD e = key.QueryValue(kStatesValue, value);
    if (e == ERROR_SUCCESS) {
        std::string text;
        if (RegValueString(value, text) == ERROR_SUCCESS)
            states = TFeatureHintStates(text);
        else
            LogSkippedValue(kStatesValue);
    } else if (e != ERROR_FILE_NOT_FOUND) {
        // A missing value is normal on a fresh key and leaves the default states. Any other error
        // ends the load, so the caller does not save defaults over states it could not read.
        return false;
    }
    for (int k = 0; k < kFeatureHintKindCount; ++k) {
        auto kind = static_cast<TFeatureHintKind>(k);
        const std::string lastShown = LastShownValue(kind);
        if (key.QueryValue(lastShown, value) == ERROR_SUCCESS) {
            double time = 0;
            // The value is the raw memory of a double, so the size must match exactly before the
            // copy.
            if (value.Type == REG_BINARY && value.Data.size() == sizeof time) {
                std::memcpy(&time, value.Data.data(), sizeof time);
                states.SetLastShownAt(kind, time);
            } else {
                LogSkippedValue(lastShown);
            }
        }
        const std::string reservedBy = ReservedByValue(kind);
        if (key.QueryValue(reservedBy, value) == ERROR_SUCCESS) {
            std::string token;
            if (RegValueString(value, token) == ERROR_SUCCESS)
                states.SetReservationToken(kind, token);
            else
                LogSkippedValue(reservedBy);
        }
    }
    return true;
}

DWORD WriteFeatureHintStates(TRegistryKey& key, const TFeatureHintStates& states) {
    const std::string serialized = states.Serialize();
    if (DWORD e = key.SetString(kStatesValue, serialized))
        return e;
    for (int k = 0; k < kFeatureHintKindCount; ++k) {
        auto kind = static_cast<TFeatureHintKind>(k);
        const double lastShown = states.GetLastShownAt(kind);
        // A time of 0 means there is nothing to record; a value already in the key then stays as
        // it is.
        if (lastShown > 0) {
            std::string bytes(sizeof lastShown, '\0');
            std::memcpy(bytes.data(), &lastShown, sizeof lastShown);
            if (DWORD e = key.SetBinary(LastShownValue(kind), bytes))
                return e;
        }
        const std::string reservedBy = ReservedByValue(kind);
        const std::string token = states.GetReservationToken(kind);
        if (states.GetState(kind) == fhsDeferred && !token.empty()) {
            if (DWORD e = key.SetString(reservedBy, token))
                return e;
        } else {
            DWORD e = key.DeleteValue(reservedBy);
            // The value is usually absent already, so a failed delete for that reason is no error.
            if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND)
                return e;
        }
    }
    std::string readBack;
    if (DWORD e = key.GetString(kStatesValue, readBack))
        return e;
    return readBack == serialized ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

} // namespace bh
