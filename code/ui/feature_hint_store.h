#pragma once
// The hint states in the settings: the HKCU key
// "Software\Tollerbyworks\Brenhavel\FeatureHints" with "States" (the serialised states), "LastShown.<id>" (an
// 8-byte binary date-time) and "ReservedBy.<id>" (the reserving session's
// token, only while the hint is deferred). Callers run a load, its change
// and the save inside one registry transaction of the key.

#include "platform/registry.h"
#include "ui/feature_hint_states.h"

namespace bh {

inline constexpr const char* kFeatureHintsKeyPath = "Software\\Tollerbyworks\\Brenhavel\\FeatureHints";

// Reads the states from the key. A value of the wrong type or size is left
// out with a log line (the next save writes it anew), so one damaged value
// never stops the hints. False only when the key cannot be read at all.
bool ReadFeatureHintStates(const TRegistryKey& key, TFeatureHintStates& states);

// Writes "States", each "LastShown." above 0 and each "ReservedBy." of a
// deferred hint with a token (deleting the others), then reads "States"
// back: ERROR_SUCCESS only when it reads as written.
DWORD WriteFeatureHintStates(TRegistryKey& key, const TFeatureHintStates& states);

} // namespace bh
