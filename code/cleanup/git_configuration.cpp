/*
 * Gathers a repository's Git configuration into one ordered list of values. The starting files are
 * taken from the system's to the work tree's; each is parsed into entries, and an entry that
 * includes a file sends the walk down into that file before the next entry is looked at. A false
 * return unwinds the whole walk at once, with either a refusal text or the stopped mark left
 * behind to say why. A condition on the remotes' addresses needs them before the walk is done, so
 * a second, collecting walk over the same sources finds them first.
 */
#include "cleanup/git_configuration.h"

#include "cleanup/git_wildmatch.h"
#include "platform/file_system.h"

#include <fmt/format.h>
#include <memory>

namespace bh {

namespace {

// A text shorter than the prefix compares unequal, since substr cuts at the text's end instead of
// throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The comparison is exact, so only lower-case section and key names match, and a "remote.url"
// without a subsection does not count.
bool IsRemoteUrl(const TGitConfigEntry& entry) {
    const TGitVariableName name = SplitGitVariable(entry.Variable);
    return name.Section == "remote" && !name.Subsection.empty() && name.Key == "url";
}

// Folds A to Z only; bytes outside ASCII must be identical.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// One file of the configuration: the name it was opened by (relative
// includes start from its folder) and its real path ("./" in a gitdir
// condition starts from that one's folder).
struct TConfigFile {
    std::string Name;
    std::string RealPath;
};

// One pass over the sources, to be run once: the lists and the limits' counters only grow. It
// keeps a reference to the sources, which must outlive it.
class TGathering {
public:
    // Collecting: the first pass of a hasconfig condition, which gathers the
    // remotes' addresses with every such condition taken as true, and none
    // from a file included on a condition.
    TGathering(const TGitConfigSources& sources, bool collecting)
        : fSources(sources), fCollecting(collecting) {}

    // The order of the files is the order of Values, and a later value overrides an earlier one,
    // so the steps cannot be swapped.
    bool Run() {
        if (!fSources.SystemFile.empty() && !Named(fSources.SystemFile, TGitConfigScope::gsSystem))
            return false;
        for (const std::string& file : fSources.GlobalFiles)
            if (!Named(file, TGitConfigScope::gsGlobal))
                return false;
        // The repository's own files come as text already read, so they bypass ReadFile and do not
        // count towards the byte limit. One path serves as both name and real path because no link
        // lies on the way to the Git folder.
        const std::string local = fSources.GitFolder + "/config";
        if (!File(fSources.LocalText, {local, local}, TGitConfigScope::gsLocal, 0, false))
            return false;
        const std::string worktree = fSources.GitFolder + "/config.worktree";
        return !fSources.WorktreeText ||
               File(*fSources.WorktreeText, {worktree, worktree}, TGitConfigScope::gsWorktree, 0, false);
    }

    std::vector<TGitConfigValue> Values;
    std::vector<std::string> RemoteUrls;
    std::string Refusal;
    bool Stopped = false;

private:
    bool Refuse(std::string text) {
        Refusal = std::move(text);
        return false;
    }
    // Leaves Refusal empty, so a stop can be told from a refusal although both return false.
    bool Stop() {
        Stopped = true;
        return false;
    }

    // A top-level file of the system or the user.
    bool Named(const std::string& path, TGitConfigScope scope) { return Read(path, scope, 0, false); }

    // A file by its name: a missing one holds nothing; Git refuses a folder.
    bool Read(const std::string& path, TGitConfigScope scope, int depth, bool belowCondition) {
        if (fSources.IsStopped && fSources.IsStopped())
            return Stop();
        const TGitNamedFile file = fSources.ReadFile(path);
        switch (file.State) {
        case TGitNamedFileState::nfMissing:
            return true;
        case TGitNamedFileState::nfFolder:
            return Refuse(
                fmt::format("Git cannot read its configuration file \"{}\": it is a folder.", path));
        case TGitNamedFileState::nfRefused:
            return Refuse(file.Refusal);
        case TGitNamedFileState::nfRead:
            break;
        }
        // Counted at each reading, so a file included twice counts twice. Exactly 16 MB still
        // passes.
        fBytesRead += static_cast<int64_t>(file.Text.size());
        if (fBytesRead > kMaximumGitConfigurationBytes)
            return Refuse(
                fmt::format("Git's configuration, with the files it includes, is larger than Brenhavel "
                            "reads ({} MB). Shorten it (\"{}\" among them), then review the "
                            "repository again.",
                            kMaximumGitConfigurationBytes >> 20, path));
        return File(file.Text, {path, file.ResolvedPath}, scope, depth, belowCondition);
    }

    bool File(std::string_view text, const TConfigFile& file, TGitConfigScope scope, int depth,
              bool belowCondition) {
        std::vector<TGitConfigEntry> entries;
        if (!ParseGitConfigText(text, entries))
            return Refuse(fmt::format("Git cannot read its configuration file \"{}\": it holds text Git "
                                      "refuses.",
                                      file.Name));
        // An included file's values land right after the entry that includes it: with a=1, an
        // include that sets a=2, then a=3, the list ends in 3; without the last line, 2 wins.
        for (const TGitConfigEntry& entry : entries) {
            if (fCollecting && IsRemoteUrl(entry)) {
                // While Git gathers the addresses, one from a conditional include is an error.
                if (belowCondition)
                    return Refuse(fmt::format("Git refuses its configuration file \"{}\": it sets a remote's "
                                              "address in a file included on a condition, while another "
                                              "condition asks for the remotes' addresses.",
                                              file.Name));
                RemoteUrls.push_back(entry.Value);
            }
            // The variable comes first, then what it includes.
            if (!fCollecting)
                Values.push_back({entry, scope});
            if (!IncludeFrom(entry, file, scope, depth, belowCondition))
                return false;
        }
        return true;
    }

    // The include an entry makes, if it makes one and its condition holds.
    bool IncludeFrom(const TGitConfigEntry& entry, const TConfigFile& file, TGitConfigScope scope, int depth,
                     bool belowCondition) {
        if (entry.Variable == "include.path")
            return Include(entry, file, scope, depth, belowCondition);
        const TGitVariableName name = SplitGitVariable(entry.Variable);
        if (name.Section != "includeif" || name.Key != "path" || name.Subsection.empty())
            return true;
        bool holds = false;
        // False here means that the condition could not be decided, which ends the walk; a
        // condition that does not hold is no error.
        if (!Condition(name.Subsection, file, holds))
            return false;
        // From here down belowCondition stays true, also through plain includes in the included
        // file.
        return !holds || Include(entry, file, scope, depth, true);
    }

    bool Include(const TGitConfigEntry& entry, const TConfigFile& file, TGitConfigScope scope, int depth,
                 bool belowCondition) {
        if (!entry.HasValue)
            return Refuse(fmt::format(
                "Git cannot read its configuration file \"{}\": an include names no file.", file.Name));
        if (IsOtherUsersHomePath(entry.Value))
            return Refuse(OtherUsersHomeText(entry.Value));
        // Counts over all files of this pass, missing ones too; the 1001st include is refused. The
        // collecting pass has a count of its own.
        if (++fIncludes > kMaximumGitIncludes)
            return Refuse(
                fmt::format("Git's configuration includes files more than {} times (\"{}\" among them), "
                            "more than Brenhavel reads. Shorten it, then review the repository again.",
                            kMaximumGitIncludes, file.Name));
        std::string path = ExpandHome(entry.Value);
        // An empty path includes nothing and is no error; the check also keeps front() below from
        // an empty string.
        if (path.empty())
            return true;
        // Starts from the name the file was opened by, not its real path: "more/x" in
        // /home/u/.gitconfig is /home/u/more/x even if .gitconfig is a link.
        if (path.front() != '/')
            path = ExtractFileDir(file.Name) + "/" + path;
        // Starting files have depth 0, so a file at depth 10 is still read and an include made by
        // it (10 + 1 > 10) is refused. This also ends files that include each other in a circle.
        if (depth + 1 > kMaximumGitIncludeDepth)
            return Refuse(fmt::format("Git's configuration includes files more than {} levels deep (\"{}\").",
                                      kMaximumGitIncludeDepth, path));
        return Read(path, scope, depth + 1, belowCondition);
    }

    // "~" and "~/..." stand for the home folder ("~name" is refused before).
    std::string ExpandHome(const std::string& path) const {
        if (path == "~")
            return fSources.Home;
        // Keeps the slash: with the home /home/u, "~/x" becomes /home/u/x.
        if (StartsWith(path, "~/"))
            return fSources.Home + path.substr(1);
        return path;
    }

    // Whether an includeIf condition holds; false when it cannot be decided
    // (then Refusal says why).
    bool Condition(const std::string& condition, const TConfigFile& file, bool& holds) {
        holds = false;
        // Starts as false, not as unknown: Evaluate leaves it alone wherever a condition simply
        // does not hold.
        std::optional<bool> known = false;
        if (!Evaluate(condition, file, known))
            return false;
        if (!known)
            return Refuse(
                fmt::format("Git's configuration includes a file on the condition \"{}\", which needs "
                            "more work than Brenhavel gives a condition. Simplify the condition, then "
                            "review the repository again.",
                            Shortened(condition)));
        holds = *known;
        return true;
    }

    static std::string Shortened(const std::string& text) {
        constexpr size_t kShown = 60;
        return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
    }

    // What a condition says: false, true, or nothing when it is not known.
    bool Evaluate(const std::string& condition, const TConfigFile& file, std::optional<bool>& holds) {
        // The numbers given to substr are the prefixes' lengths: 7 for "gitdir:", 9 for
        // "gitdir/i:" and "onbranch:".
        if (StartsWith(condition, "gitdir:"))
            return GitFolderMatches(condition.substr(7), file, 0, holds);
        if (StartsWith(condition, "gitdir/i:"))
            return GitFolderMatches(condition.substr(9), file, gwCaseFold, holds);
        if (StartsWith(condition, "onbranch:")) {
            std::string pattern = condition.substr(9);
            if (!pattern.empty() && pattern.back() == '/')
                pattern += "**";
            holds = fSources.Branch.empty() ? std::optional<bool>(false)
                                            : GitWildmatch(pattern, fSources.Branch, gwPathName);
            return true;
        }
        if (StartsWith(condition, kRemoteCondition)) {
            // Answering here keeps the collecting pass from starting another one, which would
            // never end.
            if (fCollecting) {
                holds = true;
                return true;
            }
            // Done at the first such condition and kept for the later ones, since it reads the
            // files again.
            if (!fRemoteUrls) {
                TGathering first(fSources, true);
                if (!first.Run())
                    return first.Stopped ? Stop() : Refuse(first.Refusal);
                fRemoteUrls = std::move(first.RemoteUrls);
            }
            const std::string pattern = condition.substr(kRemoteCondition.size());
            // Matching goes on only while the answer is a known false. A match ends it, and so
            // does an unknown result, even if a later address would match: the results false,
            // unknown, true leave it unknown, and Condition then refuses.
            for (const std::string& url : *fRemoteUrls)
                if (holds == false)
                    holds = GitWildmatch(pattern, url, gwPathName);
            return true;
        }
        // A condition of another kind counts as not holding, so its file is skipped.
        return true;
    }

    bool GitFolderMatches(const std::string& condition, const TConfigFile& file, uint8_t flags,
                          std::optional<bool>& holds) {
        if (IsOtherUsersHomePath(condition))
            return Refuse(OtherUsersHomeText(condition));
        std::string pattern = ExpandHome(condition);
        size_t prefix = 0;
        if (StartsWith(pattern, "./")) {
            const std::string folder = ExtractFileDir(file.RealPath);
            pattern = folder + pattern.substr(1);
            prefix = folder.size() + 1;
        } else if (pattern.empty() || pattern.front() != '/') {
            pattern = "**/" + pattern;
        }
        if (!pattern.empty() && pattern.back() == '/')
            pattern += "**";
        const std::string& text = fSources.GitFolder;
        // The folder part of "./" is compared as it is, without wildcards.
        if (prefix > 0) {
            // A shorter path cannot lie in that folder, and the view of its first bytes below
            // would run past its end.
            if (text.size() < prefix)
                return true;
            const std::string_view head(pattern.data(), prefix), textHead(text.data(), prefix);
            if ((flags & gwCaseFold) ? !EqualIgnoringAsciiCase(head, textHead) : head != textHead)
                return true;
        }
        holds = GitWildmatch(std::string_view(pattern).substr(prefix), std::string_view(text).substr(prefix),
                             gwPathName | flags);
        return true;
    }

    static constexpr std::string_view kRemoteCondition = "hasconfig:remote.*.url:";

    const TGitConfigSources& fSources;
    const bool fCollecting;
    // Unset until a condition needs the addresses; an empty list means that they were gathered and
    // there are none.
    std::optional<std::vector<std::string>> fRemoteUrls;
    int fIncludes = 0;
    int64_t fBytesRead = 0;
};

} // namespace

// Compares names exactly, so the variable must be spelled as the entries hold it. The pointer
// leads into Values and is valid only while that list is unchanged.
const TGitConfigEntry* TGitConfiguration::Last(std::string_view variable) const {
    for (auto value = Values.rbegin(); value != Values.rend(); ++value)
        if (value->Entry.Variable == variable)
            return &value->Entry;
    return nullptr;
}

// True for "~bob/x"; false for "~", "~/x" and a "~" further on in the path.
bool IsOtherUsersHomePath(std::string_view path) {
    return path.starts_with("~") && path != "~" && !path.starts_with("~/");
}

std::string OtherUsersHomeText(std::string_view path) {
    return fmt::format(
        "Git's configuration names \"{}\", a file in a home folder named by its user, which "
        "Brenhavel does not look up. Name it by its full path, then review the repository again.",
        path);
}

// After a refusal or a stop, Values still holds what was gathered until then, so a caller must
// look at Refusal and Stopped before using it.
TGitConfiguration ReadGitConfiguration(const TGitConfigSources& sources) {
    TGitConfiguration configuration;
    TGathering gathering(sources, false);
    if (!gathering.Run()) {
        configuration.Refusal = std::move(gathering.Refusal);
        configuration.Stopped = gathering.Stopped;
    }
    configuration.Values = std::move(gathering.Values);
    return configuration;
}

} // namespace bh
