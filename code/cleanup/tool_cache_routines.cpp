/*
 * Asks a package tool where its cache lies and lets it clean only when the answer matches what was
 * scanned. Each VerifyAndClean function turns the scanned folders and the tool's answer into
 * comparable keys, then either reports a changed location or runs the clean command. Both sides
 * must pass through the key functions before they are compared, because the match is plain string
 * equality. An empty key stands for "no usable answer" and matches nothing. No state is kept
 * between calls.
 */
#include "cleanup/tool_cache_routines.h"

#include "apps/tool_caches_parsing.h"
#include "apps/tool_caches_run.h"
#include "foundation/diagnostic_log.h"
#include "platform/text.h"
#include "scan/scan_target.h"

#include <algorithm>
#include <array>

namespace bh {

namespace {

// A clean command may list every file it removed.
constexpr int64_t kCleanOutputLimitBytes = int64_t{64} << 20;
// The runner waits for a clean command without a time limit.
constexpr uint32_t kNoTimeLimitMs = 0xFFFFFFFF;

// The category names passed to "nuget locals", asked in this order and later cleared in the same
// order.
constexpr std::array<const char*, 3> kNuGetCategories = {"global-packages", "http-cache", "plugins-cache"};

std::string WithoutTrailingSlash(std::string path) {
    // The size test keeps the root folder: "/a//" becomes "/a", but "/" stays "/" instead of
    // turning into an empty key.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
    // An empty key is refused before the search, so a tool that failed to answer cannot match an
    // empty entry in the list.
    return !key.empty() && std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<std::string> ScannedKeys(const std::vector<std::string>& folders) {
    std::vector<std::string> keys;
    for (const std::string& folder : folders)
        keys.push_back(ScannedFolderKey(folder));
    return keys;
}

// The tool's one-line answer to `arguments`, as a key; "" when it failed.
std::string AskToolForPlace(const std::string& tool, const std::vector<std::string>& arguments) {
    std::string output;
    if (!RunToolAndCapture(tool, arguments, kToolRunTimeoutMs, {}, output))
        return {};
    // Only the last line that isn't blank counts, so warnings printed before the path do no harm.
    return ToolAnswerKey(LastAnswerLine(output));
}

TCleanupCommandResult LocationChanged(const std::string& tool, const std::string& detail) {
    LogDiagnostic("ReclaimableData", "Tool cache verification failed. Tool=\"" + tool + "\"; " + detail);
    return {kLocationChangedExitCode, {}};
}

// A verified clean command: any failure is the script's exit code 1.
TCleanupCommandResult RunVerifiedClean(const std::string& tool, const std::vector<std::string>& arguments) {
    TCleanupCommandResult result = RunToolCommand(tool, arguments);
    // A clean command that ends with 87 or 127 becomes 1 here, so its own code can't be mistaken
    // for a changed location or a program that did not start.
    if (result.ExitCode != 0)
        result.ExitCode = kCleanCommandFailedExitCode;
    return result;
}

} // namespace

std::string LastAnswerLine(std::string_view output) {
    // Walks backwards from the end. For "warning\n/c\n" the first pass finds the empty piece after
    // the last line break, the second finds "/c" and returns it.
    size_t end = output.size();
    while (end > 0) {
        size_t start = output.rfind('\n', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        std::string line = Trim(output.substr(start, end - start));
        if (!line.empty())
            return line;
        // Steps onto the line break before this line, which leaves it out of the next piece; at
        // the start of the text, 0 ends the loop.
        end = start == 0 ? 0 : start - 1;
    }
    return {};
}

std::string StripNuGetLabel(std::string_view line) {
    // Only the first colon ends the label, so a colon inside the path survives: "http-cache: /a:b"
    // gives "/a:b". A line without a label is returned trimmed.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return Trim(line);
    return Trim(line.substr(colon + 1));
}

std::string ToolAnswerKey(const std::string& answer) {
    // Anything but an absolute path, such as an error text or "off", becomes the empty key and so
    // fails the verification.
    if (answer.empty() || answer[0] != '/')
        return {};
    return WithoutTrailingSlash(ResolveScanRoot(answer));
}

std::string ScannedFolderKey(const std::string& folder) {
    return WithoutTrailingSlash(folder);
}

TCleanupCommandResult RunToolCommand(const std::string& tool, const std::vector<std::string>& arguments) {
    TToolRun run(tool, arguments, kNoTimeLimitMs, kCleanOutputLimitBytes);
    std::string output;
    run.Take({}, output);
    switch (run.GetOutcome()) {
    case TToolRunOutcome::Succeeded:
        return {0, run.GetOutput()};
    case TToolRunOutcome::NotStarted:
        return {kToolNotStartedExitCode, "The program could not be started: " + tool};
    case TToolRunOutcome::OutputTooLarge:
        return {kCleanCommandFailedExitCode, "The program printed more than 64 MiB and was stopped."};
    default:
        // A run that did not succeed must not look like success: if its exit code is 0, it is
        // reported as 1.
        return {run.GetExitCode() != 0 ? run.GetExitCode() : kCleanCommandFailedExitCode, run.GetOutput()};
    }
}

TCleanupCommandResult VerifyAndCleanPip(const std::vector<std::string>& interpreters,
                                        const std::vector<std::string>& scannedFolders) {
    const std::vector<std::string> scanned = ScannedKeys(scannedFolders);
    // An interpreter that fails or names another folder is passed over. The first match ends the
    // search, so at most one purge runs.
    for (const std::string& python : interpreters) {
        const std::string reported = AskToolForPlace(python, {"-m", "pip", "cache", "dir"});
        if (Contains(scanned, reported))
            return RunVerifiedClean(python, {"-m", "pip", "cache", "purge"});
    }
    return LocationChanged(interpreters.empty() ? "" : interpreters.front(), "Cache=\"pip\"");
}

TCleanupCommandResult VerifyAndCleanGo(const std::string& go, const std::string& variable,
                                       const std::string& cleanFlag, const std::string& scannedFolder) {
    const std::string reported = AskToolForPlace(go, {"env", variable});
    // The empty test comes first because an empty answer would otherwise equal an empty scanned
    // folder.
    if (reported.empty() || reported != ScannedFolderKey(scannedFolder))
        return LocationChanged(go, "Cache=\"" + variable + "\"; Reported=\"" + reported + "\"");
    return RunVerifiedClean(go, {"clean", cleanFlag});
}

TCleanupCommandResult VerifyAndCleanConda(const std::string& conda,
                                          const std::vector<std::string>& scannedFolders) {
    std::string output;
    if (!RunToolAndCapture(conda, {"info", "--json"}, kToolRunTimeoutMs, {}, output))
        return LocationChanged(conda, "Cache=\"pkgs_dirs\"; Reported=\"\"");
    std::vector<std::string> actual;
    // A folder that gives no usable key still adds an empty entry, so it counts in the size
    // comparison below.
    for (const std::string& folder : ParseCondaPackageFolders(output))
        actual.push_back(ToolAnswerKey(folder));
    const std::vector<std::string> scanned = ScannedKeys(scannedFolders);
    // The clean command names no folder, so a package folder the scan did not cover must stop it.
    // With /a and /b scanned and /a, /b and /c reported, 3 differs from 2 and nothing is cleaned.
    if (scanned.empty() || actual.size() != scanned.size() ||
        !std::all_of(scanned.begin(), scanned.end(),
                     [&](const std::string& key) { return Contains(actual, key); }))
        return LocationChanged(conda, "Cache=\"pkgs_dirs\"; Reported=" + std::to_string(actual.size()));
    return RunVerifiedClean(conda, {"clean", "--all", "--yes", "--json"});
}

TCleanupCommandResult VerifyAndCleanNuGet(const std::string& dotnet,
                                          const std::vector<std::string>& scannedFolders) {
    const std::vector<std::string> scanned = ScannedKeys(scannedFolders);
    std::vector<std::string> places;
    std::vector<std::string> taken;
    for (const char* category : kNuGetCategories) {
        std::string output;
        // One category without an answer ends the whole verification; nothing has been cleared by
        // then, as clearing starts only after all categories were asked.
        if (!RunToolAndCapture(dotnet, {"nuget", "locals", category, "--list", "--force-english-output"},
                               kToolRunTimeoutMs, {}, output))
            return LocationChanged(dotnet, std::string("Cache=\"") + category + "\"; Reported=\"\"");
        const std::string place = ToolAnswerKey(StripNuGetLabel(LastAnswerLine(output)));
        places.push_back(place);
        if (Contains(scanned, place))
            taken.push_back(category);
    }
    // A category whose place was not scanned is simply not taken, but a scanned folder that
    // matches no category stops everything.
    if (taken.empty() || scanned.empty() ||
        !std::all_of(scanned.begin(), scanned.end(),
                     [&](const std::string& key) { return Contains(places, key); }))
        return LocationChanged(dotnet, "Cache=\"nuget\"");
    TCleanupCommandResult all;
    for (const std::string& category : taken) {
        TCleanupCommandResult one =
            RunVerifiedClean(dotnet, {"nuget", "locals", category, "--clear", "--force-english-output"});
        all.Output += one.Output;
        // The first failure ends the clearing. Categories before it are already cleared, and the
        // output returned covers them and the failed one.
        if (one.ExitCode != 0) {
            all.ExitCode = one.ExitCode;
            return all;
        }
    }
    return all;
}

} // namespace bh
