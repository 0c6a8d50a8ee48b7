/*
 * Holds the fixed texts and ids of the hints and the names of their states, in tables indexed by
 * the enum values. Lookups by number fall back to the first entry when out of range, while a
 * lookup by name reports an unknown name as no value.
 */
#include "ui/feature_hint_types.h"

#include "platform/text.h"

namespace bh {

namespace {

// Entries must stand in the order of TFeatureHintKind, because the kind is the index. The ids are
// also part of registry value names.
const TFeatureHintDefinition kDefinitions[kFeatureHintKindCount] = {
    {fhSaveCompare, "save-compare",
     "Missing disk space? Save this scan as a snapshot now, then compare it with a later scan to see exactly "
     "what changed.",
     "Save Scan"},
    {fhFindDuplicates, "find-duplicates",
     "Need to free more space? Find duplicate files by content, review the largest files, or browse files by "
     "type.",
     "Find Files"},
    {fhSearchFiles, "search-files",
     "Looking for something specific? Search file names or text inside files across this scan.",
     "Search Files"},
    {fhScheduleScans, "schedule-scans",
     "Did you know Brenhavel can run scans automatically on a schedule, even while you are logged off?",
     "Schedule Scans"},
    {fhLeaveReview, "leave-review",
     "Enjoying Brenhavel? Please consider leaving a quick review in your software centre. It helps other "
     "people discover Brenhavel.",
     "Leave a Review"},
};

const char* const kStateNames[] = {"unseen", "deferred", "acknowledged", "used", "dismissed"};

} // namespace

const TFeatureHintDefinition& GetFeatureHintDefinition(TFeatureHintKind kind) {
    // A kind of 5 or more, as a bad cast could give, gets entry 0 instead of reading past the
    // table.
    return kDefinitions[kind < kFeatureHintKindCount ? kind : 0];
}

const char* FeatureHintStateName(TFeatureHintState state) {
    return state <= fhsDismissed ? kStateNames[state] : kStateNames[0];
}

std::optional<TFeatureHintState> ParseFeatureHintState(std::string_view name) {
    // The position of the matching name is the state, so "Deferred" finds index 1 and gives
    // fhsDeferred.
    for (uint8_t state = fhsUnseen; state <= fhsDismissed; ++state)
        if (SameTextAscii(name, kStateNames[state]))
            return static_cast<TFeatureHintState>(state);
    return std::nullopt;
}

std::string GetFeatureHintMessage(TFeatureHintKind kind, const std::string& extra) {
    std::string message = GetFeatureHintDefinition(kind).MessageText;
    // For the other kinds the extra text is ignored.
    if (kind == fhSaveCompare) {
        std::string trimmed = Trim(extra);
        if (!trimmed.empty())
            message += " " + trimmed;
    }
    return message;
}

} // namespace bh
