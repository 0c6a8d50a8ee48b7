/*
 * Changes the stored hint states as one locked step: take the hint lock, open the key, load,
 * change, save. Both public calls hand ChangeFeatureHintStates a function that edits the loaded
 * states and tells whether a save is needed. Reserving marks the chosen hint as deferred under
 * this session's token, so that a later selection can ask whether the session that holds it is
 * still alive.
 */
#include "ui/feature_hints.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "ui/feature_hint_rules.h"
#include "ui/feature_hint_store.h"

namespace bh {

namespace {

// Runs change(states) on the loaded states in one write transaction under
// the hint lock; it returns whether to save. False when the lock, the load,
// the save or anything on the way failed.
bool ChangeFeatureHintStates(const TFeatureHintSession& session,
                             const std::function<bool(TFeatureHintStates& states, bool& result)>& change,
                             bool& result) {
    // Declared outside the try block, so it outlives the key, the transaction and the logging of
    // an exception.
    TNamedLock lock;
    if (!session.AcquireHintLock(lock))
        return false;
    try {
        TRegistryKey key;
        if (TRegistryKey::Create(HKEY_CURRENT_USER, kFeatureHintsKeyPath, key) != ERROR_SUCCESS)
            return false;
        DWORD e = key.Transact(TRegTransaction::Write, [&]() -> DWORD {
            TFeatureHintStates states;
            if (!ReadFeatureHintStates(key, states))
                return ERROR_INVALID_DATA;
            // Nothing to save still counts as success: the caller gets true although nothing was
            // written.
            if (!change(states, result))
                return ERROR_SUCCESS;
            return WriteFeatureHintStates(key, states);
        });
        return e == ERROR_SUCCESS;
    } catch (...) {
        LogDiagnostic("FeatureHints", DescribeException(std::current_exception()));
        return false;
    }
}

} // namespace

bool ReserveNextFeatureHint(const TFeatureHintSession& session, const TFeatureHintUsage& usage,
                            const TFeatureHintContext& context, bool legacyDismissed,
                            TFeatureHintKind& kind) {
    // A reservation needs a token to name its owner, and the store writes no "ReservedBy." value
    // for an empty one.
    if (session.GetToken().empty())
        return false;
    bool reserved = false;
    bool saved = ChangeFeatureHintStates(
        session,
        [&](TFeatureHintStates& states, bool& result) {
            bool changed = false;
            // This comes before the selection, so that the rules already see the hint as
            // dismissed.
            if (legacyDismissed && states.GetState(fhSaveCompare) == fhsUnseen) {
                states.SetState(fhSaveCompare, fhsDismissed);
                changed = true;
            }
            bool usedChanged = false;
            TFeatureHintKind chosen = fhSaveCompare;
            result = SelectNextFeatureHint(
                states, usage, context,
                [&session](const std::string& token) { return session.IsSessionAlive(token); }, chosen,
                usedChanged);
            if (result) {
                // The caller's kind is set before the save, so it means something only when the
                // whole call returns true.
                kind = chosen;
                states.SetState(chosen, fhsDeferred);
                states.SetReservationToken(chosen, session.GetToken());
                states.SetLastShownAt(chosen, context.Now);
                return true;
            }
            // Even with no hint to offer, a carried-over dismissal or a change reported by the
            // selection has to be saved.
            return changed || usedChanged;
        },
        reserved);
    // The selection may succeed and the save still fail; a hint that was not stored must not be
    // shown as reserved.
    return saved && reserved;
}

bool UpdateFeatureHintState(const TFeatureHintSession& session, TFeatureHintKind kind,
                            TFeatureHintState state) {
    bool unused = false;
    return ChangeFeatureHintStates(
        session,
        [&](TFeatureHintStates& states, bool&) {
            // Acknowledging a hint that is already dismissed, for example, returns false here, so
            // nothing is written and the stored state stays.
            if (state == fhsAcknowledged) {
                TFeatureHintState current = states.GetState(kind);
                if (current != fhsUnseen && current != fhsDeferred)
                    return false;
            }
            // The token needs no clearing here, because the store deletes the "ReservedBy." value
            // of a hint that is no longer deferred.
            states.SetState(kind, state);
            return true;
        },
        unused);
}

} // namespace bh
