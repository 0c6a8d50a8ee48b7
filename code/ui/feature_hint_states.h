#pragma once
// The hint states of the user as loaded from the settings: each hint's state
// by its id, when it was last reserved, and the token of the session that
// reserved it. Serialised as "id=state" entries joined by ";".

#include "ui/feature_hint_types.h"

#include <map>
#include <string>
#include <string_view>

namespace bh {

class TFeatureHintStates {
public:
    // Parses the serialised states: entries split at ";" (a double-quoted
    // entry is unquoted); an entry without an id before its first "=" or
    // without a known state name after it is skipped; later entries win.
    explicit TFeatureHintStates(std::string_view serialized = {});

    TFeatureHintState GetState(TFeatureHintKind kind) const;
    // Unseen removes the entry; any state but deferred drops the reservation token.
    void SetState(TFeatureHintKind kind, TFeatureHintState state);
    // 0 when none; a value of 0 or less removes it.
    TDateTime GetLastShownAt(TFeatureHintKind kind) const;
    void SetLastShownAt(TFeatureHintKind kind, TDateTime value);
    // "" when none; an empty token removes it.
    std::string GetReservationToken(TFeatureHintKind kind) const;
    void SetReservationToken(TFeatureHintKind kind, const std::string& token);

    // One entry per state other than unseen, in ascending order of the entry
    // texts without regard to case, joined by ";".
    std::string Serialize() const;

private:
    std::map<std::string, TFeatureHintState> fStates; // ids compare exactly
    std::map<std::string, TDateTime> fLastShownAt;
    std::map<std::string, std::string> fReservationTokens;
};

} // namespace bh
