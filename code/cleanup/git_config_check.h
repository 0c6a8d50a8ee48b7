#pragma once
// What a repository's own Git configuration may hold before the inspection
// runs Git on it. Git runs programs that its configuration names (filter
// drivers, fsmonitor, hooks, pagers, external diffs and text conversion,
// credential and ssh helpers ...), under names of the repository's choosing
// and from files it includes. Rather than switching each off by a name taken
// from the repository, the configuration is read once here, the way Git
// reads it, and a repository whose configuration includes other files or
// names such a program is not inspected at all.

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

enum class TGitConfigVerdict {
    gcAcceptable,   // nothing that runs a program, no includes
    gcIncludes,     // include.path or includeIf.<condition>.path
    gcNamesProgram, // a variable whose value Git runs, or a whole section of them
    gcUnreadable,   // text Git itself would refuse, or a variable outside a section
};

struct TGitConfigCheck {
    TGitConfigVerdict Verdict = TGitConfigVerdict::gcAcceptable;
    // The variable that decided, as "section.key" or "section.*.key" (the
    // repository's subsection names are not repeated).
    std::string Variable;
};

// The text of one configuration file (the repository's config or
// config.worktree). Takes any bytes.
TGitConfigCheck CheckGitConfigText(std::string_view text);

// Why the inspection refuses the repository at `repositoryPath`, or "" when
// it may run Git on it: the repository folder and its ".git" folder must be
// real folders (no symbolic link on the way) owned by `ownerUid` and not
// writable by everybody; ".git" must not borrow another repository's
// configuration (commondir); its config and config.worktree, when present,
// must be regular files of that owner, no larger than a configuration
// needs to be, whose text CheckGitConfigText accepts. No file the
// configuration names is ever opened.
std::string CheckRepositoryConfiguration(const std::string& repositoryPath, uint32_t ownerUid);

} // namespace bh
