/*
 * Cleans the caches of developer tools by asking the tool itself, after a confirmation that names
 * the approximate amount. Each cleaner takes an overview row, finds its tool, and either warns or
 * hands a command to the kit's runner. Go, NuGet, pip and Conda get a routine that first verifies
 * that the tool still uses the scanned folders; npm and Docker are instead pointed at the row's
 * own cache or engine on the command line. Rows without a Linux tool only show a notice. The
 * registration at the end connects the actions to these functions.
 */
#include "cleanup/tool_cache_cleanups.h"

#include "apps/action_data_text.h"
#include "apps/tool_caches_run.h"
#include "cleanup/overview_action_dispatcher.h"
#include "cleanup/tool_cache_routines.h"
#include "cleanup/verified_cache_cleanup.h"
#include "foundation/size_format.h"
#include "overview/overview_entry.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "storage/analysis_target.h"
#include "storage/linux_locations.h"

#include <fmt/format.h>

namespace bh {

namespace {

// Which tools a clean-up may run at all: never as root, never for a Windows volume.
bool MayRunToolsFor(const TCleanupKit& kit) {
    // Without a current scan no tool may run; the test for null has to come before the target is
    // read.
    const TIndexedRootFolder* scan = kit.GetSession().GetCurrentScan();
    return scan && !IsWindowsFileSystemName(scan->GetTarget().FileSystemName) && MayRunTools();
}

// The first candidate found: an absolute path that is a file, or a name in
// PATH's absolute folders; "" when none, or when no tool may run.
std::string FindCleanupTool(const TCleanupKit& kit, const std::vector<std::string>& candidates) {
    if (!MayRunToolsFor(kit))
        return {};
    for (const std::string& candidate : candidates) {
        // Callers put a configured location in front of a plain name, and that location may be
        // empty: {"", "go"} goes straight on to the search for "go".
        if (candidate.empty())
            continue;
        if (candidate[0] == '/') {
            if (FileExists(candidate))
                return candidate;
            // An absolute path that does not exist is not searched for by its last part; the next
            // candidate is tried.
            continue;
        }
        if (std::string found = FindOnSearchPath(candidate); !found.empty())
            return found;
    }
    return {};
}

// The format must hold exactly the one placeholder for the amount. It is chosen at run time, so a
// mistake in it shows as an exception when the prompt is built and not as a compile error.
std::string AmountPrompt(const char* format, const TOverviewEntry& entry) {
    return fmt::format(fmt::runtime(format), FormatByteSize(entry.Amount, false));
}

void Warn(const TCleanupKit& kit, const std::string& title, const std::string& text, bool refreshOverview) {
    kit.Tell(title, text, mbiWarning);
    if (refreshOverview)
        kit.Refresh({.Policy = TCleanupRefresh::crOverview});
}

// The routine's 87: the tool's own message, then the overview without the stale row.
std::function<void()> UnsupportedHandler(const TCleanupKit& kit, std::string title, std::string text) {
    // The handler owns copies of the kit, the title and the text, so it does not depend on the
    // caller's variables when it runs after the command.
    return [kit, title = std::move(title), text = std::move(text)] { Warn(kit, title, text, true); };
}

// Fills in all but CommandLine and Routine, which the caller must set before running the command.
// The routine reports a tool that no longer matches the scan through the exit code set here, and
// the runner's handler then shows the `unsupported` text.
TToolCleanupCommand VerifiedCommand(const TCleanupKit& kit, const TOverviewEntry& entry,
                                    const std::string& title, const char* prompt, const char* unsupported) {
    return {.ActionData = entry.ActionData,
            .Prompt = AmountPrompt(prompt, entry),
            .Caption = title,
            .CommandLine = {},
            .Routine = {},
            .UnsupportedExitCode = kLocationChangedExitCode,
            .OnUnsupported = UnsupportedHandler(kit, title, unsupported)};
}

// Drops the program name: {"npm", "cache", "clean"} gives {"cache", "clean"}. The command line
// must not be empty, as the start would then lie past the end.
std::vector<std::string> Arguments(const std::vector<std::string>& commandLine) {
    return {commandLine.begin() + 1, commandLine.end()};
}

// For commands that need no check beforehand because their arguments already name the target. The
// routine runs exactly the command line it is given.
TToolCleanupCommand DirectCommand(const TOverviewEntry& entry, std::string actionData,
                                  const std::string& title, const char* prompt,
                                  std::vector<std::string> commandLine) {
    TToolCleanupCommand command{.ActionData = std::move(actionData),
                                .Prompt = AmountPrompt(prompt, entry),
                                .Caption = title,
                                .CommandLine = std::move(commandLine),
                                .Routine = {},
                                .UnsupportedExitCode = kNoUnsupportedExitCode,
                                .OnUnsupported = {}};
    // The line is copied from the command, since the parameter was moved from above. A later
    // change to CommandLine would therefore not change what runs.
    command.Routine = [line = command.CommandLine] { return RunToolCommand(line.front(), Arguments(line)); };
    return command;
}

const char* const kNuGetTitle = "NuGet cache cleanup";
const char* const kPipTitle = "pip cache cleanup";
const char* const kCondaTitle = "Conda cache cleanup";
const char* const kDockerTitle = "Docker storage cleanup";

// One of Go's caches: the title of its windows, its environment variable and go clean's switch.
struct TGoCache {
    std::string Title;
    std::string Variable;
    std::string Flag;
};

// Shared by the build and the module cache, which differ only in title, variable and switch. It
// refuses before looking for a tool when the row does not stand for exactly one folder.
void CleanGoCache(const TCleanupKit& kit, const TOverviewEntry& entry, const TGoCache& cache) {
    const std::string& title = cache.Title;
    const std::string& variable = cache.Variable;
    const std::string& flag = cache.Flag;
    const std::vector<std::string> paths = TextToStringArray(entry.ActionData);
    // The verification compares one reported folder with one scanned folder, so neither an empty
    // list nor two paths can be decided here.
    if (paths.size() != 1) {
        Warn(kit, title,
             "The Go cache locations represented by this row are no longer unambiguous. Brenhavel did not "
             "remove "
             "anything and will refresh the overview.",
             true);
        return;
    }
    // The same go the measurement asked.
    const std::string go = FindCleanupTool(kit, {LoadLinuxLocations().GoTool, "go"});
    if (go.empty()) {
        Warn(kit, title,
             "The Go command-line tool is not available to verify and clean this cache. Brenhavel will not "
             "delete "
             "the cache folder directly.",
             false);
        return;
    }
    TToolCleanupCommand command = VerifiedCommand(
        kit, entry, title,
        "Ask Go to remove approximately {} from this managed cache?\r\n\r\nProjects and installed binaries "
        "will be "
        "preserved. Future builds may need to recreate or download this data.",
        "The installed Go tool no longer reports the scanned folder as this cache. Brenhavel did not delete "
        "anything. The overview will be refreshed.");
    command.CommandLine = {go, "clean", flag};
    // The strings are captured by value although `variable` and `flag` are references: the cache
    // description is a temporary of the calling function and may be gone when the routine runs.
    command.Routine = [go, variable, flag, folder = paths.front()] {
        return VerifyAndCleanGo(go, variable, flag, folder);
    };
    kit.RunCommand(std::move(command));
}

} // namespace

void CleanNpmCache(const TCleanupKit& kit, const TOverviewEntry& entry) {
    // The result is also empty when no tool may run for this scan, so that case takes the direct
    // clean-up below as well.
    const std::string npm = FindCleanupTool(kit, {"npm"});
    if (npm.empty()) {
        // The one tool cache we may empty ourselves (the folder holds nothing
        // npm needs): a verified cache clean-up, whose space we free and credit.
        CleanReclaimableData(kit.ForPolicy(kVerifiedCacheCleanupPolicy), entry, {});
        return;
    }
    // The --cache argument ties npm to the folder of this row, whatever its configuration says
    // now, so no verification has to come first. npm refuses to clean its cache without --force.
    kit.RunCommand(DirectCommand(
        entry, entry.ActionData, "npm cache cleanup",
        "Ask npm to remove approximately {} from this package cache?\r\n\r\nInstalled packages and project "
        "files "
        "will not be removed. Packages may need to be downloaded again during a future npm operation.",
        {npm, "cache", "clean", "--force", "--cache", entry.Path}));
}

void CleanNuGetCache(const TCleanupKit& kit, const TOverviewEntry& entry) {
    // The row's data lists the scanned cache folders. Without one there is nothing to compare with
    // the tool's report, so the clean-up ends before a tool is looked for.
    const std::vector<std::string> paths = TextToStringArray(entry.ActionData);
    if (paths.empty()) {
        Warn(kit, kNuGetTitle,
             "The NuGet cache location has changed since this scan. Brenhavel will not delete data from a "
             "folder "
             "that NuGet no longer reports as its cache. The overview will be refreshed.",
             true);
        return;
    }
    const std::string dotnet = FindCleanupTool(kit, {"dotnet"});
    if (dotnet.empty()) {
        Warn(kit, kNuGetTitle,
             "No NuGet command-line tool is available to verify and clean these cache locations. Brenhavel "
             "will "
             "not delete them directly.",
             true);
        return;
    }
    TToolCleanupCommand command = VerifiedCommand(
        kit, entry, kNuGetTitle,
        "Ask NuGet to clear approximately {} of package caches on this drive?\r\n\r\nClose IDEs and active "
        "builds "
        "first. Installed projects are preserved, but packages may need to be restored again.",
        "No installed NuGet command-line tool could verify every required cache category at the scanned "
        "paths. "
        "Brenhavel did not delete any cache folder directly. The overview will be refreshed.");
    // "<category>" is a placeholder in the text of the command, which cannot be run as it stands.
    // The work is done by the routine, which gets the tool and the scanned folders.
    command.CommandLine = {dotnet, "nuget", "locals", "<category>", "--clear", "--force-english-output"};
    command.Routine = [dotnet, paths] { return VerifyAndCleanNuGet(dotnet, paths); };
    kit.RunCommand(std::move(command));
}

void CleanPipCache(const TCleanupKit& kit, const TOverviewEntry& entry) {
    const std::vector<std::string> paths = TextToStringArray(entry.ActionData);
    std::vector<std::string> interpreters;
    // Both names are looked up and python3 comes first. They may lead to the same interpreter; the
    // list is not reduced.
    for (const char* name : {"python3", "python"})
        if (std::string found = FindCleanupTool(kit, {name}); !found.empty())
            interpreters.push_back(found);
    if (interpreters.empty()) {
        Warn(kit, kPipTitle,
             "No Python interpreter is available to verify and clean this pip cache. Brenhavel will not "
             "delete the "
             "folder directly.",
             true);
        return;
    }
    TToolCleanupCommand command = VerifiedCommand(
        kit, entry, kPipTitle,
        "Ask pip to purge approximately {} from its package cache?\r\n\r\nInstalled Python environments and "
        "source projects will not be removed. Future installs may download or rebuild packages again.",
        "No discovered Python interpreter could verify pip at the scanned cache path. Brenhavel did not "
        "delete "
        "the cache folder directly. The overview will be refreshed.");
    // The command line names the first interpreter only, while the routine gets the whole list:
    // pip belongs to an interpreter, so the first one found need not be the one that uses the
    // scanned cache.
    command.CommandLine = {interpreters.front(), "-m", "pip", "cache", "purge"};
    command.Routine = [interpreters, paths] { return VerifyAndCleanPip(interpreters, paths); };
    kit.RunCommand(std::move(command));
}

void CleanGoBuildCache(const TCleanupKit& kit, const TOverviewEntry& entry) {
    CleanGoCache(kit, entry, {.Title = "Go build cache cleanup", .Variable = "GOCACHE", .Flag = "-cache"});
}

void CleanGoModuleCache(const TCleanupKit& kit, const TOverviewEntry& entry) {
    CleanGoCache(kit, entry,
                 {.Title = "Go module cache cleanup", .Variable = "GOMODCACHE", .Flag = "-modcache"});
}

void CleanCondaCache(const TCleanupKit& kit, const TOverviewEntry& entry) {
    const std::vector<std::string> paths = TextToStringArray(entry.ActionData);
    // With no scanned folders the tool is not even searched for, and the empty name leads to the
    // same warning as a missing Conda.
    const std::string conda =
        paths.empty() ? "" : FindCleanupTool(kit, {LoadLinuxLocations().CondaExecutable, "conda"});
    if (conda.empty()) {
        Warn(kit, kCondaTitle,
             "Conda is not available to verify and clean the detected package-cache folders. Brenhavel will "
             "not "
             "delete them directly.",
             false);
        return;
    }
    TToolCleanupCommand command = VerifiedCommand(
        kit, entry, kCondaTitle,
        "Ask Conda to remove approximately {} of unused packages, downloaded archives, indexes, and "
        "logs?\r\n\r\nActive environments will be preserved. Brenhavel will not use the force-pkgs-dirs "
        "option.",
        "Conda no longer reports exactly the scanned package-cache roots. Brenhavel did not remove anything. "
        "Refresh the overview and review the current Conda configuration.");
    // --yes answers Conda's own question, as the user has already been asked by the prompt. The
    // prompt also promises that force-pkgs-dirs is not used, so that option must not be added
    // here.
    command.CommandLine = {conda, "clean", "--all", "--yes", "--json"};
    // The routine gets the complete list of roots, because the clean-up is for all of them at
    // once: Conda must report exactly this set.
    command.Routine = [conda, paths] { return VerifyAndCleanConda(conda, paths); };
    kit.RunCommand(std::move(command));
}

void CleanDockerStorage(const TCleanupKit& kit, const TOverviewEntry& entry) {
    const char* const unavailable = "The Docker command-line tool is not available. Brenhavel will not "
                                    "modify Docker Desktop's virtual disk "
                                    "directly.";
    // The tool is looked for before the row is examined, so without Docker even a row of an
    // unknown kind ends in the warning.
    const std::string docker = FindCleanupTool(kit, {"docker"});
    if (docker.empty()) {
        Warn(kit, kDockerTitle, unavailable, false);
        return;
    }
    struct TStore {
        // Name is compared with the row's action data, Arguments follow the engine's address on
        // the command line, and Prompt has one placeholder for the amount.
        const char* Name;
        std::vector<std::string> Arguments;
        const char* Prompt;
    };
    // Each prompt must describe what its arguments remove. --all extends the image prune from
    // untagged images to those no container uses, and no entry touches volumes. --force skips
    // Docker's own question, which could not be answered here. The table is static, so the pointer
    // taken into it below stays valid.
    static const TStore kStores[] = {
        {"images",
         {"image", "prune", "--all", "--force"},
         "Ask Docker to remove approximately {} of images not used by any container?\r\n\r\nRemoved images "
         "may "
         "need to be downloaded or rebuilt again. Volumes are not included."},
        {"containers",
         {"container", "prune", "--force"},
         "Ask Docker to remove approximately {} of stopped containers?\r\n\r\nFilesystem changes stored only "
         "in "
         "those containers will be discarded. Running containers and volumes are not included."},
        {"build-cache",
         {"builder", "prune", "--force"},
         "Ask Docker to remove approximately {} of unused build cache?\r\n\r\nImages, containers, volumes, "
         "and "
         "source projects will be preserved. Future builds may take longer."},
    };
    const TStore* store = nullptr;
    for (const TStore& candidate : kStores)
        if (SameTextAscii(entry.ActionData, candidate.Name))
            store = &candidate;
    // A kind of storage that is not in the table is not reported; the overview is read again so
    // that the row is replaced by a current one.
    if (!store) {
        kit.Refresh({.Policy = TCleanupRefresh::crOverview});
        return;
    }
    // The engine whose data the measurement put on this row, by its own socket.
    std::string socket;
    // Both paths go through the same key function, so they are compared in one form. An empty key
    // is excluded, since it would otherwise match an engine whose data path also gives an empty
    // key.
    const std::string rowPath = ScannedFolderKey(entry.Path);
    for (const TLinuxDockerEngine& engine : LoadLinuxLocations().DockerEngines)
        if (!rowPath.empty() && ScannedFolderKey(engine.DataPath) == rowPath)
            socket = engine.Socket;
    // Without a matching engine the clean-up stops. Leaving out the address would let Docker
    // choose its default engine, which may not be the one that was measured.
    if (socket.empty()) {
        Warn(kit, kDockerTitle, unavailable, false);
        return;
    }
    // --host is an option of docker itself and has to stand before the subcommand. An "images" row
    // gives docker, --host, the socket, then image prune --all --force.
    std::vector<std::string> commandLine{docker, "--host", socket};
    commandLine.insert(commandLine.end(), store->Arguments.begin(), store->Arguments.end());
    // The row's action data holds the kind of storage, such as "images", and not a folder. The
    // command gets the row's path as a list of one instead.
    kit.RunCommand(DirectCommand(entry, StringArrayToText({entry.Path}), kDockerTitle, store->Prompt,
                                 std::move(commandLine)));
}

// Neither the row nor a tool is consulted: the notice is all that happens, and the overview is
// left as it is.
void CleanScoopCache(const TCleanupKit& kit, const TOverviewEntry&) {
    Warn(kit, "Scoop cache cleanup",
         "Scoop is not available to clean the detected cache safely. Brenhavel will not delete the folder "
         "directly.",
         false);
}

void CleanChocolateyCache(const TCleanupKit& kit, const TOverviewEntry&) {
    Warn(kit, "Chocolatey cache cleanup",
         "Chocolatey CLI 2.1 or later is not available to clean these HTTP caches. Brenhavel will not delete "
         "them "
         "directly.",
         false);
}

// Says that nothing was started and changes nothing, since the reset exists only inside a running
// Windows.
void ResetStoreCache(const TCleanupKit& kit, const TOverviewEntry&) {
    Warn(kit, "Microsoft Store cache reset",
         "The cleanup process could not be started.\r\n\r\nThe Microsoft Store reset is a Windows tool and "
         "needs "
         "the running Windows installation. Brenhavel did not change anything.",
         false);
}

void CleanDeliveryOptimizationCache(const TCleanupKit& kit, const TOverviewEntry&) {
    Warn(kit, "Delivery Optimization cleanup",
         "The cleanup process could not be started.\r\n\r\nDelivery Optimization is cleaned by a Windows "
         "command "
         "that needs the running Windows installation. Brenhavel did not change anything.",
         false);
}

// Gives information only and removes nothing. The tree then shows the disk file, unless the row
// has no path to show.
void ReviewWslStorage(const TCleanupKit& kit, const TOverviewEntry& entry) {
    kit.Tell(
        "WSL distribution storage",
        "This is the physical Windows footprint of a WSL virtual disk, not an estimate of safely "
        "reclaimable space.\r\n\r\nRemove unwanted files with Linux tools inside the distribution first. "
        "Brenhavel will not delete or compact the VHDX automatically.",
        mbiInformation);
    if (!entry.Path.empty())
        kit.GetShell().RevealPathInTree(entry.Path);
}

// Connects each overview action with its cleaner and the policy it runs under. A new cleaner needs
// a row here to be reached through the dispatcher.
void RegisterToolCacheCleanups(TOverviewActionDispatcher& actions) {
    using enum TCleanupQuestion;
    using enum TCleanupOutput;
    using enum TCleanupRefresh;
    // The tool asks and cleans, the runner shows the outcome; a tool missing or moved: a warning.
    const TCleanupPolicy byTool{cqConfirm, otSummary, crFolders};
    // No Linux form: a warning only.
    const TCleanupPolicy notice{cqNone, otMessage, crNone};
    // npm is listed under the tool policy although it can fall back to emptying the folder
    // directly; for that case the cleaner switches the kit to the verified-cache policy itself.
    const TOverviewActionHandler rows[] = {
        {oaCleanNpmCache, byTool, &CleanNpmCache},
        {oaCleanNuGetCache, byTool, &CleanNuGetCache},
        {oaCleanPipCache, byTool, &CleanPipCache},
        {oaCleanGoBuildCache, byTool, &CleanGoBuildCache},
        {oaCleanGoModuleCache, byTool, &CleanGoModuleCache},
        {oaCleanCondaCache, byTool, &CleanCondaCache},
        {oaCleanDockerStorage, byTool, &CleanDockerStorage},
        {oaCleanDeliveryOptimization, notice, &CleanDeliveryOptimizationCache},
        {oaResetStoreCache, notice, &ResetStoreCache},
        {oaCleanScoopCache, notice, &CleanScoopCache},
        {oaCleanChocolateyCache, notice, &CleanChocolateyCache},
        {oaReviewWslStorage, notice, &ReviewWslStorage},
    };
    for (const TOverviewActionHandler& row : rows)
        actions.Register(row);
}

} // namespace bh
