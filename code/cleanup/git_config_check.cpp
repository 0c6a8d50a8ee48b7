#include "cleanup/git_config_check.h"

#include "platform/file_status.h"
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/user_account.h"

#include <algorithm>
#include <array>
#include <memory>

namespace bh {

namespace {

// A configuration larger than this is nobody's hand-written settings.
constexpr int64_t kMaxConfigSize = 1 << 20;
constexpr uint32_t kWritableByOthers = 02;

// Sections whose variables name programs, whatever the variable.
constexpr std::array<std::string_view, 11> kProgramSections = {
    "filter",  "pager", "alias", "credential", "difftool", "mergetool",
    "browser", "man",   "gpg",   "sendemail",  "guitool"};

struct TProgramVariable {
    std::string_view Section;
    std::string_view Key; // with or without a subsection between them
};

constexpr std::array<TProgramVariable, 19> kProgramVariables = {{
    {"core", "fsmonitor"},
    {"core", "hookspath"},
    {"core", "pager"},
    {"core", "editor"},
    {"core", "askpass"},
    {"core", "sshcommand"},
    {"core", "gitproxy"},
    {"core", "alternaterefscommand"},
    {"diff", "external"},
    {"diff", "command"},
    {"diff", "textconv"},
    {"merge", "driver"},
    {"sequence", "editor"},
    {"web", "browser"},
    {"uploadpack", "packobjectshook"},
    {"remote", "uploadpack"},
    {"remote", "receivepack"},
    {"remote", "vcs"},
    {"submodule", "update"},
}};

bool IsGitSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsAsciiAlpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsKeyChar(int c) {
    return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-';
}
char LowerAscii(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Git's configuration reader, step for step (config.c): the same bytes make
// the same variable names, and what it would refuse is refused.
class TConfigReader {
public:
    explicit TConfigReader(std::string_view text) : fText(text) {
        if (fText.substr(0, 3) == "\xEF\xBB\xBF")
            fPos = 3;
    }

    TGitConfigCheck Run() {
        bool comment = false;
        std::string base; // "section." or "section.subsection."
        for (;;) {
            const int c = Next();
            if (c == '\n') {
                if (fEof)
                    return {};
                comment = false;
                continue;
            }
            if (comment || IsGitSpace(c))
                continue;
            if (c == '#' || c == ';') {
                comment = true;
                continue;
            }
            if (c == '[') {
                base.clear();
                if (!ReadSectionHeader(base) || base.empty())
                    return Unreadable();
                base += '.';
                continue;
            }
            if (!IsAsciiAlpha(c) || base.empty())
                return Unreadable();
            std::string variable = base;
            variable += LowerAscii(c);
            if (!ReadVariable(variable))
                return Unreadable();
            if (TGitConfigCheck check = Classify(variable); check.Verdict != TGitConfigVerdict::gcAcceptable)
                return check;
        }
    }

private:
    // Git reads "\r\n" as "\n" and the end of the text as a last "\n".
    int Next() {
        if (fPos >= fText.size()) {
            fEof = true;
            return '\n';
        }
        int c = static_cast<unsigned char>(fText[fPos++]);
        if (c == '\r' && fPos < fText.size() && fText[fPos] == '\n') {
            ++fPos;
            c = '\n';
        }
        return c;
    }

    static TGitConfigCheck Unreadable() { return {TGitConfigVerdict::gcUnreadable, {}}; }

    // After "[": "name]", "name.sub]" or "name "subsection"]".
    bool ReadSectionHeader(std::string& name) {
        for (;;) {
            const int c = Next();
            if (fEof)
                return false;
            if (c == ']')
                return true;
            if (IsGitSpace(c))
                return ReadQuotedSubsection(name);
            if (!IsKeyChar(c) && c != '.')
                return false;
            name += LowerAscii(c);
        }
    }

    bool ReadQuotedSubsection(std::string& name) {
        int c = 0;
        do {
            c = Next();
            if (c == '\n')
                return false;
        } while (IsGitSpace(c));
        if (c != '"')
            return false;
        name += '.';
        for (;;) {
            c = Next();
            if (c == '\n')
                return false;
            if (c == '"')
                break;
            if (c == '\\') {
                c = Next();
                if (c == '\n')
                    return false;
            }
            name += static_cast<char>(c);
        }
        return Next() == ']';
    }

    // The rest of the name, then "= value" or nothing (a true boolean).
    bool ReadVariable(std::string& variable) {
        int c = 0;
        for (;;) {
            c = Next();
            if (fEof || !IsKeyChar(c))
                break;
            variable += LowerAscii(c);
        }
        while (c == ' ' || c == '\t')
            c = Next();
        if (c == '\n')
            return true;
        return c == '=' && SkipValue();
    }

    // A value up to its line's end: quotes, escapes and continued lines as Git reads them.
    bool SkipValue() {
        bool quote = false;
        bool comment = false;
        for (;;) {
            int c = Next();
            if (c == '\n')
                return !quote;
            if (comment)
                continue;
            if (IsGitSpace(c) && !quote)
                continue;
            if (!quote && (c == ';' || c == '#')) {
                comment = true;
                continue;
            }
            if (c == '\\') {
                c = Next();
                if (c == '\n')
                    continue;
                if (c != 't' && c != 'b' && c != 'n' && c != '\\' && c != '"')
                    return false;
                continue;
            }
            if (c == '"')
                quote = !quote;
        }
    }

    static TGitConfigCheck Classify(const std::string& variable) {
        const size_t firstDot = variable.find('.');
        const size_t lastDot = variable.rfind('.');
        const std::string section = variable.substr(0, firstDot);
        const std::string key = variable.substr(lastDot + 1);
        const std::string shown = firstDot == lastDot ? variable : section + ".*." + key;
        if (section == "include" || section == "includeif")
            return {TGitConfigVerdict::gcIncludes, shown};
        if (std::find(kProgramSections.begin(), kProgramSections.end(), section) != kProgramSections.end())
            return {TGitConfigVerdict::gcNamesProgram, shown};
        for (const TProgramVariable& program : kProgramVariables)
            if (program.Section == section && program.Key == key)
                return {TGitConfigVerdict::gcNamesProgram, shown};
        return {};
    }

    std::string_view fText;
    size_t fPos = 0;
    bool fEof = false;
};

constexpr const char* kUnsafeFolderText =
    "The repository's Git folder could not be checked safely. Brenhavel inspects only a repository whose "
    "folders are real folders of the user it acts for.";
constexpr const char* kOtherOwnerText =
    "The repository belongs to another user. Brenhavel inspects only repositories of the user it acts for.";
constexpr const char* kUnreadableText = "The repository's Git configuration could not be read safely.";

// A folder of the repository: its owner's, and nobody else may put another
// configuration in place.
std::string CheckFolder(const TSafeDirectoryPathPin& folder, uint32_t ownerUid) {
    uint32_t owner = 0;
    if (GetOwnerIdAt(folder.GetHandle(), "", owner) != ERROR_SUCCESS)
        return kUnsafeFolderText;
    if (owner != ownerUid)
        return kOtherOwnerText;
    return (folder.GetStatus().Mode & kWritableByOthers) != 0 ? kUnsafeFolderText : std::string();
}

// One configuration file of the Git folder; a missing one holds nothing.
std::string CheckConfigFile(const TSafeDirectoryPathPin& gitFolder, const char* name, uint32_t ownerUid) {
    TFileStatus status;
    if (StatAt(gitFolder.GetHandle(), name, status) == ERROR_FILE_NOT_FOUND)
        return {};
    TReadOnlyFile file;
    if (file.OpenIn(gitFolder, name, rpSequential) != ERROR_SUCCESS)
        return kUnreadableText;
    uint32_t owner = 0;
    if (GetOwnerIdAt(gitFolder.GetHandle(), name, owner) != ERROR_SUCCESS ||
        file.Stat(status) != ERROR_SUCCESS)
        return kUnreadableText;
    if (owner != ownerUid)
        return kOtherOwnerText;
    if ((status.Mode & kWritableByOthers) != 0 || file.GetSize() > kMaxConfigSize)
        return kUnreadableText;
    std::string text(static_cast<size_t>(file.GetSize()), '\0');
    size_t read = 0;
    if (file.ReadAt(0, text.data(), text.size(), read) != ERROR_SUCCESS)
        return kUnreadableText;
    text.resize(read);
    const TGitConfigCheck check = CheckGitConfigText(text);
    switch (check.Verdict) {
    case TGitConfigVerdict::gcAcceptable:
        return {};
    case TGitConfigVerdict::gcIncludes:
        return "The repository's Git configuration includes other files (" + check.Variable +
               "). Brenhavel inspects only a repository whose whole configuration it can check.";
    case TGitConfigVerdict::gcNamesProgram:
        return "The repository's Git configuration names a program for Git to run (" + check.Variable +
               "). Brenhavel does not inspect such a repository.";
    case TGitConfigVerdict::gcUnreadable:
        break;
    }
    return kUnreadableText;
}

} // namespace

TGitConfigCheck CheckGitConfigText(std::string_view text) {
    return TConfigReader(text).Run();
}

std::string CheckRepositoryConfiguration(const std::string& repositoryPath, uint32_t ownerUid) {
    std::unique_ptr<TSafeDirectoryPathPin> repository, git;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(repositoryPath, repository, isLink, error) ||
        !repository->TryCreateChild(".git", git, isLink, error))
        return kUnsafeFolderText;
    for (const TSafeDirectoryPathPin* folder : {repository.get(), git.get()})
        if (std::string reason = CheckFolder(*folder, ownerUid); !reason.empty())
            return reason;
    // A Git folder that takes its configuration from another repository's.
    TFileStatus status;
    if (StatAt(git->GetHandle(), "commondir", status) != ERROR_FILE_NOT_FOUND)
        return kUnsafeFolderText;
    for (const char* name : {"config", "config.worktree"})
        if (std::string reason = CheckConfigFile(*git, name, ownerUid); !reason.empty())
            return reason;
    return {};
}

} // namespace bh
