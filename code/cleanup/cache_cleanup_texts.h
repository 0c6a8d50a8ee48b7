#pragma once
// The words of the verified cache clean-ups: their questions, the notes of
// the application caches and the messages of a deletion's end.

#include "overview/overview_action.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// Which question a verified cache deletion asks, and which rules it deletes by.
enum class TCacheCleanupKind : uint8_t {
    ccCache,        // the known cache contents
    ccCrashReports, // crash reports and dumps, asked for as such
    ccSymbolCache,  // debugger symbol stores, by the symbol-store rules
};

// The question before a verified deletion; a non-empty note follows after an empty line.
std::string BuildCacheCleanupPrompt(TCacheCleanupKind kind, const std::string& caption, int64_t itemCount,
                                    int64_t amount, const std::string& note);

// The note of an application-cache action (24 to 31, 39, 41 to 44); "" for any other value.
std::string ApplicationCacheNote(TOverviewAction action);

// True for the thirteen application-cache actions.
bool IsApplicationCacheAction(TOverviewAction action);
// The thirteen application-cache actions, in the order of their notes.
std::vector<TOverviewAction> ApplicationCacheActions();

// The note of a symbol-cache clean-up while a debugger runs.
extern const char* const kDebuggerRunningNote;

extern const char* const kCachePreparingText;
extern const char* const kCachePrepareFailedLead;
extern const char* const kCacheRefreshErrorLead;
extern const char* const kNoRemainingDataText;
extern const char* const kUnverifiedCacheFoldersText;
extern const char* const kUnverifiedSymbolFoldersText;
// "Brenhavel could not start the cache cleanup." with the system's reason in words.
std::string DescribeCacheCleanupStartFailure(int32_t hresult);

} // namespace bh
