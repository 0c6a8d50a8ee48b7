#pragma once
// The vocabulary of the feature hints: the hints in their order of
// preference, their states and texts, and what the rules that choose the
// next hint are told about the user's use of the program.

#include "platform/file_time.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

enum TFeatureHintKind : uint8_t {
    fhSaveCompare = 0,
    fhFindDuplicates = 1,
    fhSearchFiles = 2,
    fhScheduleScans = 3,
    fhLeaveReview = 4,
};
constexpr int kFeatureHintKindCount = 5;

enum TFeatureHintState : uint8_t {
    fhsUnseen = 0,       // never offered; never stored
    fhsDeferred = 1,     // reserved by a session; offered again once that session ended
    fhsAcknowledged = 2, // the user went to the feature while it was unseen or deferred
    fhsUsed = 3,         // the usage shows the feature in use, or the review page opened
    fhsDismissed = 4,    // closed with the panel's close button
};

struct TFeatureHintDefinition {
    TFeatureHintKind Kind;
    const char* Id;
    const char* MessageText;
    const char* ActionCaption;
};

const TFeatureHintDefinition& GetFeatureHintDefinition(TFeatureHintKind kind);

// "unseen", "deferred", "acknowledged", "used", "dismissed".
const char* FeatureHintStateName(TFeatureHintState state);
// The state a name stands for, without regard to case.
std::optional<TFeatureHintState> ParseFeatureHintState(std::string_view name);

// The kind's text; the save-and-compare hint adds the trimmed extra text
// after a blank when there is one.
std::string GetFeatureHintMessage(TFeatureHintKind kind, const std::string& extra);

// The user's use of the program, from the usage counters.
struct TFeatureHintUsage {
    uint32_t NumScansRan = 0;
    uint32_t NumScansSaved = 0;
    uint32_t NumScansOpened = 0;
    uint32_t NumSearchesRan = 0;
    uint32_t NumDupeSearchesRan = 0;
    uint32_t NumLargeFilesClicks = 0;
    uint32_t NumRecentFilesClicks = 0;
    uint32_t NumLargeTypesClicks = 0;
    // Asked right after an automatic snapshot of this scan was saved.
    bool SnapshotSaved = false;
};

struct TFeatureHintContext {
    TDateTime Now = 0;
    bool ReviewStateKnown = false;
    bool ScheduledScansExist = false;
    bool ReviewPromptAnswered = false;
    // Whether the desktop can show the program's page in its software centre;
    // asked only when every other condition of the review hint holds. None: no.
    std::function<bool()> StoreReviewAvailable;
};

} // namespace bh
