/*
 * Reduces a repository's Git configuration to plain data and writes that data out as a new
 * configuration text. ReadGitRepositoryFormat comes first, as its result goes into
 * CarryGitSettings. That method asks for the last value of each single setting, then makes one
 * pass over all values to feed two collectors, whose results are complete only after the pass.
 * IsolatedGitConfigurationText writes the result with fixed settings added; the origin URL and the
 * filter drivers stay in the struct and are not written.
 */
#include "cleanup/git_carried_settings.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace bh {

namespace {

// Settings that change what Git reports and name no program or file.
constexpr std::array<std::string_view, 29> kCarriedVariables = {
    "core.autocrlf",
    "core.eol",
    "core.safecrlf",
    "core.checkroundtripencoding",
    "core.filemode",
    "core.symlinks",
    "core.ignorecase",
    "core.trustctime",
    "core.checkstat",
    "core.ignorestat",
    "core.precomposeunicode",
    "core.splitindex",
    "core.untrackedcache",
    "core.sparsecheckout",
    "core.sparsecheckoutcone",
    "core.bigfilethreshold",
    "index.version",
    "index.sparse",
    "index.skiphash",
    "index.recordendofindexentries",
    "index.recordoffsettable",
    "splitindex.maxpercentchange",
    "splitindex.sharedindexexpire",
    "sparse.expectfilesoutsideofpatterns",
    "feature.manyfiles",
    "status.renames",
    "status.renamelimit",
    "diff.renames",
    "diff.renamelimit",
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Text that can only be a reference's name as data: printable, no blank,
// quote, backslash or character Git gives a meaning in a reference, and
// `stars` "*" at most.
bool IsPlainRefText(std::string_view text, int stars = 0) {
    // A leading "-" could be taken for an option, ".." for a range and "@{" for a reflog or
    // upstream expression.
    if (text.empty() || text.front() == '-' || text.find("..") != std::string_view::npos ||
        text.find("@{") != std::string_view::npos)
        return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned byte matters: bytes from 0x80 up would be negative as a signed char and
        // fail the blank test, refusing names in UTF-8.
        if (byte <= ' ' || byte == 0x7F || std::string_view("\\\"~^:?[").find(c) != std::string_view::npos)
            return false;
        // With `stars` 0 the first "*" brings the count to -1 and fails; with 1 the second one
        // does.
        if (c == '*' && --stars < 0)
            return false;
    }
    return true;
}

bool IsPlainFullRef(std::string_view text, int stars = 0) {
    return text.starts_with("refs/") && IsPlainRefText(text, stars);
}

// "[+]src:dst", both below "refs/", each with at most one "*".
bool IsPlainFetchRefspec(std::string_view text) {
    if (text.starts_with("+"))
        text.remove_prefix(1);
    const size_t colon = text.find(':');
    return colon != std::string_view::npos && IsPlainFullRef(text.substr(0, colon), 1) &&
           IsPlainFullRef(text.substr(colon + 1), 1);
}

// Collects branch and remote entries in configuration order. Finish moves the collected remotes
// and URL out, so it is called once, after the last Visit.
class TBranchesAndRemotes {
public:
    void Visit(const TGitConfigEntry& entry) {
        const TGitVariableName name = SplitGitVariable(entry.Variable);
        if (name.Section == "branch" && IsPlainRefText(name.Subsection))
            ReadBranch(name, entry);
        else if (name.Section == "remote" && IsPlainRefText(name.Subsection))
            ReadRemote(name, entry);
    }

    void Finish(TGitCarriedSettings& settings) {
        // Paired only now because a branch's remote and merge may come in either order. Two merges
        // give two upstreams with the same remote; a branch lacking either part gives none.
        for (const auto& [branch, upstream] : fBranches)
            if (!upstream.Remote.empty())
                for (const std::string& merge : upstream.Merges)
                    settings.Upstreams.push_back({branch, upstream.Remote, merge});
        settings.Remotes = std::move(fRemotes);
        settings.OriginUrl = std::move(fOriginUrl);
    }

private:
    void ReadBranch(const TGitVariableName& name, const TGitConfigEntry& entry) {
        TBranch& branch = BranchNamed(name.Subsection);
        // A later remote replaces the earlier one, while merges add up. A value that fails its
        // check changes nothing, so an earlier accepted remote stays.
        if (name.Key == "remote" && (entry.Value == "." || IsPlainRefText(entry.Value)))
            branch.Remote = entry.Value;
        else if (name.Key == "merge" && IsPlainFullRef(entry.Value))
            branch.Merges.push_back(entry.Value);
    }

    void ReadRemote(const TGitVariableName& name, const TGitConfigEntry& entry) {
        if (name.Key == "fetch" && IsPlainFetchRefspec(entry.Value)) {
            RemoteNamed(name.Subsection).Fetch.push_back(entry.Value);
        } else if (name.Key == "url" && name.Subsection == "origin" && !fOriginUrlSeen) {
            // The first URL wins here, unlike the settings where the last counts. The flag, not
            // the text, marks it as seen, so an empty first URL also shuts out later ones.
            fOriginUrl = entry.Value;
            fOriginUrlSeen = true;
        }
    }

    struct TBranch {
        std::string Remote;
        std::vector<std::string> Merges;
    };
    // In the order first named; found by name at once, however many there are.
    TBranch& BranchNamed(const std::string& name) {
        // The index maps a name to its place in the vector, and both must grow together. Places
        // are kept instead of pointers because the vector may move its elements; the returned
        // reference holds only until the next new branch.
        const auto [at, added] = fBranchIndex.try_emplace(name, fBranches.size());
        if (added)
            fBranches.emplace_back(name, TBranch{});
        return fBranches[at->second].second;
    }
    TGitRemoteRefspecs& RemoteNamed(const std::string& name) {
        // Called only for a fetch that passed its check, so a remote without one does not appear.
        const auto [at, added] = fRemoteIndex.try_emplace(name, fRemotes.size());
        if (added)
            fRemotes.push_back(TGitRemoteRefspecs{name, {}});
        return fRemotes[at->second];
    }

    std::vector<std::pair<std::string, TBranch>> fBranches;
    std::unordered_map<std::string, size_t> fBranchIndex;
    std::vector<TGitRemoteRefspecs> fRemotes;
    std::unordered_map<std::string, size_t> fRemoteIndex;
    std::string fOriginUrl;
    bool fOriginUrlSeen = false;
};

// A path a setting names: "~" expanded, a relative one below `base`;
// "~name/..." as it is, for the reader to refuse.
std::string SettingPath(const std::string& value, const TGitSettingPaths& paths, const std::string& base) {
    if (IsOtherUsersHomePath(value))
        return value;
    std::string path = value;
    // With Home "/home/u", "~/ignore" becomes "/home/u/ignore"; "conf/ignore" with base "/w"
    // becomes "/w/conf/ignore". The expansion comes first, so that "~/" is not taken for a
    // relative path.
    if (path == "~" || StartsWith(path, "~/"))
        path = paths.Home + path.substr(1);
    if (!path.empty() && path.front() != '/')
        path = base + "/" + path;
    return path;
}

// The file a path-valued setting names, else Git's default file.
std::string NamedOrDefault(const TGitConfiguration& configuration, std::string_view variable,
                           const std::string& defaultFile, const TGitSettingPaths& paths) {
    const TGitConfigEntry* entry = configuration.Last(variable);
    if (!entry || !entry->HasValue)
        return defaultFile;
    // An empty value means no file at all, unlike an unset variable or one without a value, which
    // give the default.
    return entry->Value.empty() ? std::string() : SettingPath(entry->Value, paths, paths.WorkTree);
}

// The filter drivers whose last clean or process value names a program, in
// the order their sections first appear.
class TFilterDrivers {
public:
    void Visit(const TGitVariableName& name, const TGitConfigEntry& entry) {
        if (name.Section != "filter" || name.Subsection.empty())
            return;
        // Any key of the section creates the driver, even one that is not looked at below; Running
        // leaves out those without a command.
        const auto [at, added] = fIndex.try_emplace(name.Subsection, fDrivers.size());
        if (added)
            fDrivers.push_back({name.Subsection});
        TDriver& driver = fDrivers[at->second];
        // Assigned on every clean or process entry, so a later empty value switches off an earlier
        // command.
        const bool names = entry.HasValue && !entry.Value.empty();
        if (name.Key == "clean")
            driver.Clean = names;
        else if (name.Key == "process")
            driver.Process = names;
    }

    std::vector<std::string> Running() const {
        std::vector<std::string> drivers;
        for (const TDriver& driver : fDrivers)
            if (driver.Clean || driver.Process)
                drivers.push_back(driver.Name);
        return drivers;
    }

private:
    struct TDriver {
        std::string Name;
        bool Clean = false;
        bool Process = false;
    };
    std::vector<TDriver> fDrivers;
    std::unordered_map<std::string, size_t> fIndex;
};

} // namespace

TGitRepositoryFormat ReadGitRepositoryFormat(const std::vector<TGitConfigEntry>& entries) {
    TGitRepositoryFormat format;
    int version = 0;
    // Held until the loop ends, since the version may be listed after the object format.
    std::string objectFormat;
    // For most settings a later entry replaces an earlier one, but PartialClone stays true once
    // set: a later promisor = false does not clear it.
    for (const TGitConfigEntry& entry : entries) {
        // A version other than "0" or "1" becomes -1, which leaves Sha256Objects false just as 0
        // does.
        if (entry.Variable == "core.repositoryformatversion" && entry.HasValue)
            version = entry.Value == "1" ? 1 : entry.Value == "0" ? 0 : -1;
        else if (entry.Variable == "extensions.objectformat")
            objectFormat = entry.Value;
        else if (entry.Variable == "extensions.worktreeconfig")
            format.WorktreeConfig = ReadGitBoolean(entry).value_or(false);
        else if (entry.Variable == "core.worktree" && entry.HasValue)
            format.Worktree = entry.Value;
        else if (entry.Variable == "extensions.partialclone" && entry.HasValue && !entry.Value.empty())
            format.PartialClone = true;
        else if (entry.Variable.starts_with("remote.") && entry.Variable.ends_with(".promisor") &&
                 ReadGitBoolean(entry).value_or(false))
            format.PartialClone = true;
    }
    // Format version 0 ignores the object format, as Git does.
    format.Sha256Objects = version == 1 && objectFormat == "sha256";
    return format;
}

TGitCarriedSettings CarryGitSettings(const TGitConfiguration& configuration,
                                     const TGitRepositoryFormat& format, const TGitSettingPaths& paths) {
    TGitCarriedSettings settings;
    settings.Sha256Objects = format.Sha256Objects;
    settings.PartialClone = format.PartialClone;
    // A variable that is not set is left out, so Git's built-in default applies to it.
    for (std::string_view variable : kCarriedVariables)
        if (const TGitConfigEntry* entry = configuration.Last(variable))
            settings.Data.push_back(*entry);
    TBranchesAndRemotes branches;
    TFilterDrivers filters;
    // Goes through the values in configuration order, on which the collectors' first and last
    // rules depend.
    for (const TGitConfigValue& value : configuration.Values) {
        branches.Visit(value.Entry);
        filters.Visit(SplitGitVariable(value.Entry.Variable), value.Entry);
    }
    branches.Finish(settings);
    settings.FilterDrivers = filters.Running();
    settings.ExcludesFile =
        NamedOrDefault(configuration, "core.excludesfile", paths.ConfigHome + "/git/ignore", paths);
    settings.AttributesFile =
        NamedOrDefault(configuration, "core.attributesfile", paths.ConfigHome + "/git/attributes", paths);
    return settings;
}

std::string IsolatedGitConfigurationText(const TGitCarriedSettings& settings, const std::string& excludesFile,
                                         const std::string& attributesFile) {
    std::string text;
    for (const TGitConfigEntry& entry : settings.Data) {
        // Section and key alone are written, so a variable with a subsection must not be put into
        // Data.
        const TGitVariableName name = SplitGitVariable(entry.Variable);
        text += "[" + name.Section + "]\n\t" + name.Key;
        // A key without "=" is true to Git, whereas an empty value is false for a boolean, so the
        // two forms must stay apart.
        text += entry.HasValue ? " = " + QuoteGitConfigValue(entry.Value) + "\n" : "\n";
    }
    // Written after the carried settings: Git takes the last value of a single setting, so the
    // fixed lines would win over a carried one of the same name.
    text += "[core]\n";
    text += settings.Sha256Objects ? "\trepositoryformatversion = 1\n" : "\trepositoryformatversion = 0\n";
    // With quotepath off, Git prints bytes above 0x7F in paths as they are instead of as octal
    // escapes.
    text += "\tbare = false\n"
            "\tlogallrefupdates = false\n"
            "\tfsmonitor = false\n"
            "\tquotepath = false\n";
    if (!excludesFile.empty())
        text += "\texcludesfile = " + QuoteGitConfigValue(excludesFile) + "\n";
    if (!attributesFile.empty())
        text += "\tattributesfile = " + QuoteGitConfigValue(attributesFile) + "\n";
    // Goes together with the version 1 written above; both depend on the same flag and must change
    // together.
    if (settings.Sha256Objects)
        text += "[extensions]\n\tobjectformat = sha256\n";
    // Besides refusing transports, this keeps Git from starting an automatic gc and from checking
    // signatures in log output.
    text += "[protocol]\n\tallow = never\n"
            "[gc]\n\tauto = 0\n"
            "[submodule]\n\trecurse = false\n"
            "[status]\n\tsubmodulesummary = false\n"
            "[log]\n\tshowsignature = false\n";
    // Sections of the same name add up in Git, so a branch with two merges is written as two
    // sections that repeat its remote.
    for (const TGitBranchUpstream& upstream : settings.Upstreams)
        text += "[branch " + QuoteGitSubsection(upstream.Branch) +
                "]\n\tremote = " + QuoteGitConfigValue(upstream.Remote) +
                "\n\tmerge = " + QuoteGitConfigValue(upstream.Merge) + "\n";
    // Each refspec gets its own section, and no url is written for the remote.
    for (const TGitRemoteRefspecs& remote : settings.Remotes)
        for (const std::string& fetch : remote.Fetch)
            text += "[remote " + QuoteGitSubsection(remote.Remote) +
                    "]\n\tfetch = " + QuoteGitConfigValue(fetch) + "\n";
    return text;
}

} // namespace bh
