/*
 * Holds the wording of the cache clean-ups and puts together the texts that depend on a scan's
 * numbers or on an error. One table ties each application-cache action to its note, and three
 * functions read it: one for the note, one for membership and one for the list of actions. Adding
 * a row therefore changes all three answers at once.
 */
#include "cleanup/cache_cleanup_texts.h"

#include "foundation/size_format.h"
#include "platform/win32_error.h"

#include <fmt/format.h>

namespace bh {

namespace {

// Note has to be a real, non-empty text: it is turned into a std::string, which a null pointer
// does not allow, and an empty one would make IsApplicationCacheAction deny the action.
struct TApplicationCacheNote {
    TOverviewAction Action;
    const char* Note;
};

// The row order is the order ApplicationCacheActions returns. Each action belongs here once, since
// the lookup stops at the first match. Several notes promise what a clean-up preserves; the text
// does not enforce this, so a note and the deletion rules for its action have to be changed
// together.
constexpr TApplicationCacheNote kApplicationCacheNotes[] = {
    {oaCleanGpuShaderCache,
     "Close games, video editors, and other GPU applications first. Required shaders will "
     "be rebuilt automatically, so the next launch may be slower."},
    {oaCleanTeamsCache,
     "Quit Microsoft Teams before continuing. Teams will rebuild required client data on its next launch, "
     "which "
     "may take longer than usual; New Teams personalization stored in this cache may also be reset."},
    {oaCleanSlackCache,
     "Quit Slack before continuing. Slack will rebuild required cache data on its next launch, "
     "which may take longer than usual."},
    {oaCleanDiscordCache, "Quit Discord before continuing. Brenhavel removes only Discord's documented Cache "
                          "contents and preserves "
                          "account sessions, settings, messages, Local Storage, and IndexedDB."},
    {oaCleanSpotifyCache, "Quit Spotify before continuing. Brenhavel removes only Spotify's Data cache and "
                          "preserves Storage folders "
                          "containing intentionally downloaded offline music and podcasts."},
    {oaCleanZoomCache, "Quit Zoom before continuing. Brenhavel will preserve the Zoom client, speech models, "
                       "settings, virtual backgrounds, and meeting data."},
    {oaCleanVsCodeCache,
     "Close Visual Studio Code before continuing. Downloaded extension packages and other "
     "required cache data may be recreated after cleanup."},
    {oaCleanClaudeCache, "Quit Claude Desktop before continuing. Brenhavel will not remove Claude Code "
                         "installations, local sessions, extensions, or Cowork VM bundles."},
    {oaCleanKiroCache,
     "Quit Kiro before continuing. Brenhavel preserves Kiro conversations, User and WebStorage state, "
     "account "
     "data, skills, powers, steering, extensions, diagnostic logs, and the installed application."},
    {oaCleanCursorCache,
     "Quit Cursor before continuing. Brenhavel preserves Cursor chat transcripts, User and workspace state, "
     "account data, extensions, skills, agent worktrees, diagnostic logs, and the installed application."},
    {oaCleanPostmanCache,
     "Sign in and verify that important Postman work is synchronized, then quit Postman before continuing. "
     "Brenhavel preserves Partitions, Storage, the dataset engine, cookies, and workspace data."},
    {oaCleanAntigravityCache, "Quit Antigravity before continuing. Brenhavel preserves User and WebStorage "
                              "state, conversations, account "
                              "data, diagnostic logs, Crashpad reports, and the installed application."},
    {oaCleanQoderCache, "Quit Qoder before continuing. Brenhavel preserves User and WebStorage state, "
                        "conversations, account data, diagnostic logs, and the shared client index."},
};

} // namespace

// A const pointer at namespace scope is private to its file by default. The extern declarations in
// the included header are what make these constants visible elsewhere, so a new one needs a line
// in both places.
const char* const kDebuggerRunningNote =
    "GDB, LLDB or another debugging tool is currently running. Close debugging tools first for the most "
    "complete cleanup; files that remain in use will be left in place.";
const char* const kCachePreparingText = "Brenhavel is preparing the cache contents for removal.";
// Ends with an empty line, ready for a cause to be appended.
const char* const kCachePrepareFailedLead = "Brenhavel could not prepare the cache cleanup.\r\n\r\n";
// Ends without a line break, unlike the lead above, so text put after it has to bring its own
// separator.
const char* const kCacheRefreshErrorLead = "Could not completely refresh the cleaned cache.";
const char* const kNoRemainingDataText = "There is no remaining data to remove.";
const char* const kUnverifiedCacheFoldersText =
    "Brenhavel could not verify that one or more selected cache folders are still the same safe local "
    "directories from the scan. A folder may be unreadable, replaced, or a reparse point. Nothing was "
    "removed "
    "from those folders.";
const char* const kUnverifiedSymbolFoldersText =
    "Brenhavel could not verify that one or more of the selected folders are still safe downstream symbol "
    "caches. They may be unreadable, may no longer contain the SymSrv or debuginfod marker, or may contain a "
    "transaction-managed symbol store. Nothing was removed from those folders.";

// Only ccCrashReports has its own question, and it does not use the caption; ccCache and
// ccSymbolCache share the general one. The arguments fill the braces in order, which in the
// general text means caption, count, size. The numbers come from the scan and may be out of date,
// hence "approximately".
std::string BuildCacheCleanupPrompt(TCacheCleanupKind kind, const std::string& caption, int64_t itemCount,
                                    int64_t amount, const std::string& note) {
    std::string prompt =
        kind == TCacheCleanupKind::ccCrashReports
            ? fmt::format(
                  "Permanently remove the crash reports and dumps?\r\n\r\nThe scan found approximately {} "
                  "using {}.\r\n\r\nCrash reports and dumps can be valuable when "
                  "diagnosing application or system failures. Remove them only if you no longer need "
                  "that diagnostic information. Files that are open or protected will be left in place.",
                  FormatCountOf(itemCount, "diagnostic file", "diagnostic files"),
                  FormatByteSize(amount, false))
            : fmt::format(
                  "Delete cached data from {}?\r\n\r\nThe scan found approximately {} using "
                  "{}.\r\n\r\nOnly the known cache contents will be removed. Cache folders themselves "
                  "are preserved, and files that are open or protected will be left in place.",
                  caption, FormatCountOf(itemCount, "file", "files"), FormatByteSize(amount, false));
    // The test keeps a prompt without a note from ending in blank lines.
    if (!note.empty())
        prompt += "\r\n\r\n" + note;
    return prompt;
}

// Walks the table from the top; an action without a row gives an empty string, which
// IsApplicationCacheAction takes as "no".
std::string ApplicationCacheNote(TOverviewAction action) {
    for (const TApplicationCacheNote& item : kApplicationCacheNotes)
        if (item.Action == action)
            return item.Note;
    return {};
}

// Membership is read from the note, so there is no second list of actions to keep in step with the
// table.
bool IsApplicationCacheAction(TOverviewAction action) {
    return !ApplicationCacheNote(action).empty();
}

std::vector<TOverviewAction> ApplicationCacheActions() {
    std::vector<TOverviewAction> actions;
    for (const TApplicationCacheNote& item : kApplicationCacheNotes)
        actions.push_back(item.Action);
    return actions;
}

// The lead and the cause are separated by an empty line, as in the other messages here.
std::string DescribeCacheCleanupStartFailure(int32_t hresult) {
    return "Brenhavel could not start the cache cleanup.\r\n\r\n" + DescribeFailureCause(hresult);
}

} // namespace bh
