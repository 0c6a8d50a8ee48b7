#pragma once
// What the clean-ups of the window share: the test that one may start at
// all, the folders of the scan to read again afterwards, the summary of a
// deletion, the wait window, and the commands of the clean-ups that an
// outside tool carries out (npm, pip, go, conda, docker, ...), which the
// command runner (cleanup/cleanup_command_runner.h) runs. UI thread only.

#include "cleanup/cleanup_policy.h"
#include "fileops/listed_removal_tally.h"
#include "fileops/stay_reasons_text.h"
#include "foundation/process_launcher.h"
#include "foundation/user_interaction.h"
#include "overview/overview_entry.h"
#include "platform/text.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/overview_refresh_requests.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

inline constexpr const char* kCleanupCommandWaitText =
    "Brenhavel is processing this cleanup request. This window will close when the cleanup command finishes.";
inline constexpr const char* kCleanupCommandRefreshLead =
    "Could not completely refresh the affected cache data.";
// A caller without an exit code that means "no longer supported".
inline constexpr uint32_t kNoUnsupportedExitCode = 0xFFFFFFFFu;

// A clean-up starts only while the window does not close (nor waits for a
// clean-up refresh to close), a scan is shown and no scan task runs.
bool CanStartCleanup(const TScanSession& session);

// The folders of the scan to re-read after a clean-up of the paths: a path
// that is a folder of the scan itself, else its parent folder; the outermost
// of them, under the tree's name rule.
std::vector<std::string> BuildCleanupRefreshPaths(TIndexedRootFolder* scan,
                                                  const std::vector<std::string>& paths);

// Whether items left behind are expected (the temporary folder's files in use).
enum class TLeftInPlace { lipUnexpected, lipExpected };

struct TCleanupSummary {
    std::string Text;
    TMessageBoxIcon Icon = mbiInformation;
};

// Files and folders of a clean-up, as its question counted them.
struct TCleanupCounts {
    int64_t Files = 0;
    int64_t Folders = 0;
    // Entries whose kind the clean-up did not tell apart; beside them the
    // files and folders are told as items too.
    int64_t Items = 0;
    // Allocated bytes; none when not measured.
    std::optional<int64_t> Bytes{};

    bool IsEmpty() const { return Files == 0 && Folders == 0 && Items == 0; }
};

// What a tool left of its cache on purpose (a folder it does not manage).
struct TCleanupRemainder {
    int64_t Bytes = 0;
    std::string Where;
};

// Whether the clean-up could count what it removed at all (a tool's folder
// it may not read cannot be measured).
enum class TCleanupMeasure { cmMeasured, cmNotMeasured };

// Where what a clean-up took went: gone, or into the Trash (where it still takes its space).
enum class TCleanupDisposal { cdRemoved, cdMovedToTrash };

// What a clean-up removed and left, for its summary.
struct TCleanupTally {
    std::string Title;
    TCleanupCounts Removed{};
    TCleanupCounts Left{};
    TLeftInPlace LeftInPlace = TLeftInPlace::lipUnexpected;
    std::vector<TCleanupRemainder> Remainders{};
    std::vector<std::string> FileInUseApplications{};
    TCleanupMeasure Measure = TCleanupMeasure::cmMeasured;
    TCleanupDisposal Disposal = TCleanupDisposal::cdRemoved;
    // Why what was left stayed, a sentence each (FormatStayReasons); they
    // stand in for the general word on what may keep items in place.
    std::vector<std::string> Reasons{};
};

// The entries of a folder a removal never offered, by what they are: one
// sentence each ("1 FIFO stays: Brenhavel does not remove FIFOs.").
std::vector<std::string> FormatNotOfferedReasons(const TUntakenEntries& entries);

// "97 files (33.1 MB)", "1 file and 2 folders", "3 items" (of which some of
// an untold kind); "nothing".
std::string FormatCleanupCounts(const TCleanupCounts& counts);
// Those reasons, and the files that went without freeing their space (another link stays).
std::vector<std::string> FormatRemovalReasons(const TListedRemovalTally& removal);
// What a removal of listed items did, as its summary counts it.
TCleanupTally TallyOfListedRemoval(const std::string& title, const TListedRemovalTally& removal,
                                   TLeftInPlace leftInPlace = TLeftInPlace::lipUnexpected);
TCleanupSummary FormatCleanupSummary(const TCleanupTally& tally);
// The summary of a tool that failed: what went and what it left, measured
// as for a success, with its output told to be under Details.
std::string FormatToolFailureSummary(const TCleanupTally& tally);
// The summary in a modal box captioned with the tally's title.
void ShowCleanupSummary(TWindowHandle owner, const TCleanupTally& tally);

// The files, folders and allocated bytes of each folder, itself included,
// read on a worker before and after a tool runs: what went (the folder too
// when the tool removed it), and what it left where.
struct TCleanupFolderUsage {
    std::string Folder;
    int64_t Files = 0;
    int64_t Folders = 0;
    int64_t Bytes = 0;
    // The folder itself is there; one that is gone reads as empty.
    bool Present = false;
    bool Readable = false;
    // Where what is left lies, with its own bytes: the folder's largest
    // top-level entry when it holds every file still there, else the folder.
    std::string Holder{};
    int64_t HolderBytes = 0;
};
std::vector<TCleanupFolderUsage> MeasureCleanupFolders(const std::vector<std::string>& folders);
// The tally of a tool's run from the measurements before and after it.
TCleanupTally TallyToolCleanup(const std::string& title, const std::vector<TCleanupFolderUsage>& before,
                               const std::vector<TCleanupFolderUsage>& after);
// The folders to read again once a tool ran: a refresh path at or inside a
// measured folder the tool removed whole gives way to the nearest folder
// above it that is still there; the outermost of them.
std::vector<std::string> RefreshPathsAfterToolRun(const std::vector<std::string>& refreshPaths,
                                                  const std::vector<TCleanupFolderUsage>& before,
                                                  const std::vector<TCleanupFolderUsage>& after);

// The wait window: shown while the object lives, modeless, over its owner.
class ICleanupWaitWindow {
public:
    virtual ~ICleanupWaitWindow() = default;
    // What a verified deletion closes when its deleting starts; 0: none.
    virtual TWindowHandle GetHandle() const { return 0; }
    // The work's own measure in place of the marquee: `text`, and `done` of `total`.
    virtual void ShowProgress(const std::string& /*text*/, int64_t /*done*/, int64_t /*total*/) {}
};
using ICleanupWaitWindowPtr = std::unique_ptr<ICleanupWaitWindow>;

enum class TWaitCancel { wcNone, wcCancellable };

struct TCleanupWaitWindowRequest {
    std::string Caption;
    std::string Text;
    TWaitCancel Cancel = TWaitCancel::wcNone;
    // What Cancel does; none: every running verified cache deletion gives up.
    std::function<void()> OnCancel{};
};

using TCreateCleanupWaitWindowFunc =
    std::function<std::unique_ptr<ICleanupWaitWindow>(const TCleanupWaitWindowRequest& request)>;
// A failure for the error list and the error-details window.
using TReportCleanupErrorProc =
    std::function<void(const std::string& caption, const std::string& summary, const std::string& details)>;

// What a clean-up routine reports: its exit code and what it printed.
struct TCleanupCommandResult {
    uint32_t ExitCode = 0;
    std::string Output;
};
// Runs on a pool thread, never on the UI thread.
using TCleanupCommandRoutine = std::function<TCleanupCommandResult()>;

// How the tool runs: as it is, or as root through pkexec.
enum class TCommandElevation { ceNone, ceRunAs };
// Whether the tool's standard output and error are kept for the log and the error details.
enum class TCommandOutput { coDiscard, coCapture };

struct TCleanupCommand {
    // The question and the title of every window and message of the run
    // (and the log category of its output).
    std::string Prompt;
    std::string Caption;
    // A tool's name, looked up in PATH's absolute folders, or a full path.
    std::string Program{};
    std::vector<std::string> Arguments{};
    TCommandElevation Elevation = TCommandElevation::ceNone;
    int32_t ShowCmd = SW_HIDE;
    TCommandOutput Output = TCommandOutput::coCapture;
    // The exit code by which the tool says it no longer knows the scanned
    // location: OnUnsupported runs in place of the error report.
    uint32_t UnsupportedExitCode = kNoUnsupportedExitCode;
    std::function<void()> OnUnsupported;
    // A clean-up of ours that asks and runs the tool itself (as the user we
    // act for): it runs on a pool thread in place of Program, which then
    // only names the clean command for the log.
    TCleanupCommandRoutine Routine;
    // What is read again once the command ended: the refresh of the row's policy.
    TCleanupRefresh Refresh = TCleanupRefresh::crNone;
};

// pkexec's own exit codes: the prompt dismissed, the user not authorised.
constexpr uint32_t kPkexecDismissedExitCode = 126;
constexpr uint32_t kPkexecNotAuthorizedExitCode = 127;

// The exit code of a verification that found the tool's cache elsewhere;
// callers without one pass kNoUnsupportedExitCode.
constexpr uint32_t kLocationChangedExitCode = 87;

// One tool clean-up for the command runner: it confirms with Prompt (the
// caption Caption followed by "?"), runs Routine behind its wait window,
// reports the exit code (UnsupportedExitCode runs OnUnsupported instead of
// the error report) and refreshes as the row's policy names, reading again
// the folders of ActionData's path list.
struct TToolCleanupCommand {
    std::string ActionData;
    std::string Prompt;
    std::string Caption;
    // The tool's clean command as it runs, for the log and the tests.
    std::vector<std::string> CommandLine;
    TCleanupCommandRoutine Routine;
    uint32_t UnsupportedExitCode = kNoUnsupportedExitCode;
    std::function<void()> OnUnsupported;
    // Set by the kit from the row's policy.
    TCleanupRefresh Refresh = TCleanupRefresh::crNone;
};

// Whoever runs the tool clean-ups: the command runner, or a test's fake.
class ICleanupCommands {
public:
    virtual ~ICleanupCommands() = default;
    // Returns at once; the result arrives on the UI thread.
    virtual void RunTool(TToolCleanupCommand command) = 0;
};

} // namespace bh
