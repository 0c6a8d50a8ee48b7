#include "cleanup/git_config_check.h"

#include "platform/entry_operations.h"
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
constexpr uint32_t kWritableByGroup = 020;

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

// One variable as Git's reader gives it: "section.key" or
// "section.subsection.key", section and key in lower case.
struct TConfigEntry {
    std::string Variable;
    bool HasValue = false; // false: the name alone, a true boolean
    std::string Value;
};

// Git's configuration reader, step for step (config.c): the same bytes make
// the same variables and values, and what it would refuse is refused.
class TConfigReader {
public:
    explicit TConfigReader(std::string_view text) : fText(text) {
        if (fText.substr(0, 3) == "\xEF\xBB\xBF")
            fPos = 3;
    }

    // Hands every variable to `visit` until it returns false; false when
    // the text is one Git would refuse.
    template <typename TVisit> bool Run(TVisit&& visit) {
        bool comment = false;
        std::string base; // "section." or "section.subsection."
        for (;;) {
            const int c = Next();
            if (c == '\n') {
                if (fEof)
                    return true;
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
                    return false;
                base += '.';
                continue;
            }
            if (!IsAsciiAlpha(c) || base.empty())
                return false;
            TConfigEntry entry;
            entry.Variable = base;
            entry.Variable += LowerAscii(c);
            if (!ReadVariable(entry))
                return false;
            if (!visit(entry))
                return true;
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
    bool ReadVariable(TConfigEntry& entry) {
        int c = 0;
        for (;;) {
            c = Next();
            if (fEof || !IsKeyChar(c))
                break;
            entry.Variable += LowerAscii(c);
        }
        while (c == ' ' || c == '\t')
            c = Next();
        if (c == '\n')
            return true;
        entry.HasValue = true;
        return c == '=' && ReadValue(entry.Value);
    }

    // A value up to its line's end: quotes, escapes, comments and continued
    // lines as Git reads them; white space inside it kept as blanks, at its
    // ends dropped.
    bool ReadValue(std::string& value) {
        bool quote = false;
        bool comment = false;
        size_t spaces = 0;
        for (;;) {
            int c = Next();
            if (c == '\n')
                return !quote;
            if (comment)
                continue;
            if (IsGitSpace(c) && !quote) {
                if (!value.empty())
                    ++spaces;
                continue;
            }
            if (!quote && (c == ';' || c == '#')) {
                comment = true;
                continue;
            }
            value.append(spaces, ' ');
            spaces = 0;
            if (c == '\\') {
                c = Next();
                if (c == '\n')
                    continue;
                switch (c) {
                case 't':
                    c = '\t';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case '\\':
                case '"':
                    break;
                default:
                    return false;
                }
                value += static_cast<char>(c);
                continue;
            }
            if (c == '"') {
                quote = !quote;
                continue;
            }
            value += static_cast<char>(c);
        }
    }

    std::string_view fText;
    size_t fPos = 0;
    bool fEof = false;
};

// The parts of a variable's name: no section or key holds a dot.
struct TVariableName {
    std::string Section;
    std::string Subsection; // "" without one
    std::string Key;
};

TVariableName SplitVariable(const std::string& variable) {
    const size_t firstDot = variable.find('.');
    const size_t lastDot = variable.rfind('.');
    TVariableName name{variable.substr(0, firstDot), {}, variable.substr(lastDot + 1)};
    if (lastDot > firstDot)
        name.Subsection = variable.substr(firstDot + 1, lastDot - firstDot - 1);
    return name;
}

TGitConfigCheck Classify(const std::string& variable) {
    const TVariableName name = SplitVariable(variable);
    const std::string shown =
        variable.find('.') == variable.rfind('.') ? variable : name.Section + ".*." + name.Key;
    if (name.Section == "include" || name.Section == "includeif")
        return {TGitConfigVerdict::gcIncludes, shown};
    if (std::find(kProgramSections.begin(), kProgramSections.end(), name.Section) != kProgramSections.end())
        return {TGitConfigVerdict::gcNamesProgram, shown};
    for (const TProgramVariable& program : kProgramVariables)
        if (program.Section == name.Section && program.Key == name.Key)
            return {TGitConfigVerdict::gcNamesProgram, shown};
    return {};
}

// Git's boolean words and 0 or 1; anything else says nothing.
std::optional<bool> ReadBoolean(const TConfigEntry& entry) {
    if (!entry.HasValue)
        return true;
    std::string value;
    for (char c : entry.Value)
        value += LowerAscii(static_cast<unsigned char>(c));
    if (value == "true" || value == "yes" || value == "on" || value == "1")
        return true;
    if (value.empty() || value == "false" || value == "no" || value == "off" || value == "0")
        return false;
    return std::nullopt;
}

// Text that can only be a reference's name as data: printable, no blank,
// quote, backslash or character Git gives a meaning in a reference, and
// `stars` "*" at most.
bool IsPlainRefText(std::string_view text, int stars = 0) {
    if (text.empty() || text.front() == '-' || text.find("..") != std::string_view::npos ||
        text.find("@{") != std::string_view::npos)
        return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F || std::string_view("\\\"~^:?[").find(c) != std::string_view::npos)
            return false;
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

class TCarriedSettingsReader {
public:
    bool Visit(const TConfigEntry& entry) {
        const TVariableName name = SplitVariable(entry.Variable);
        if (name.Subsection.empty())
            ReadPlain(name, entry);
        else if (name.Section == "branch" && IsPlainRefText(name.Subsection))
            ReadBranch(name, entry);
        else if (name.Section == "remote" && IsPlainRefText(name.Subsection))
            ReadRemote(name, entry);
        return true;
    }

    TGitCarriedSettings Finish() {
        fSettings.Sha256Objects = fFormatVersion == 1 && fObjectFormat == "sha256";
        for (const auto& [branch, upstream] : fBranches)
            if (!upstream.Remote.empty())
                for (const std::string& merge : upstream.Merges)
                    fSettings.Upstreams.push_back({branch, upstream.Remote, merge});
        return std::move(fSettings);
    }

private:
    void ReadPlain(const TVariableName& name, const TConfigEntry& entry) {
        if (name.Section == "core") {
            if (name.Key == "repositoryformatversion" && entry.HasValue)
                fFormatVersion = entry.Value == "1" ? 1 : entry.Value == "0" ? 0 : -1;
            else if (name.Key == "filemode")
                fSettings.FileMode = ReadBoolean(entry);
            else if (name.Key == "symlinks")
                fSettings.Symlinks = ReadBoolean(entry);
            else if (name.Key == "ignorecase")
                fSettings.IgnoreCase = ReadBoolean(entry);
        } else if (name.Section == "extensions" && name.Key == "objectformat") {
            fObjectFormat = entry.Value;
        }
    }

    void ReadBranch(const TVariableName& name, const TConfigEntry& entry) {
        TBranch& branch = BranchNamed(name.Subsection);
        if (name.Key == "remote" && (entry.Value == "." || IsPlainRefText(entry.Value)))
            branch.Remote = entry.Value;
        else if (name.Key == "merge" && IsPlainFullRef(entry.Value))
            branch.Merges.push_back(entry.Value);
    }

    void ReadRemote(const TVariableName& name, const TConfigEntry& entry) {
        if (name.Key == "fetch" && IsPlainFetchRefspec(entry.Value))
            RemoteNamed(name.Subsection).Fetch.push_back(entry.Value);
        else if (name.Key == "url" && name.Subsection == "origin" && !fOriginUrlSeen) {
            fSettings.OriginUrl = entry.Value;
            fOriginUrlSeen = true;
        }
    }

    struct TBranch {
        std::string Remote;
        std::vector<std::string> Merges;
    };
    TBranch& BranchNamed(const std::string& name) {
        for (auto& [branch, upstream] : fBranches)
            if (branch == name)
                return upstream;
        return fBranches.emplace_back(name, TBranch{}).second;
    }
    TGitRemoteRefspecs& RemoteNamed(const std::string& name) {
        for (TGitRemoteRefspecs& remote : fSettings.Remotes)
            if (remote.Remote == name)
                return remote;
        return fSettings.Remotes.emplace_back(TGitRemoteRefspecs{name, {}});
    }

    TGitCarriedSettings fSettings;
    std::vector<std::pair<std::string, TBranch>> fBranches;
    int fFormatVersion = 0;
    std::string fObjectFormat;
    bool fOriginUrlSeen = false;
};

constexpr const char* kUnsafeFolderText =
    "The repository's Git folder could not be checked safely. Brenhavel inspects only a repository whose "
    "folders are real folders of the user it acts for.";
constexpr const char* kOtherOwnerText =
    "The repository belongs to another user. Brenhavel inspects only repositories of the user it acts for.";
constexpr const char* kUnreadableText = "The repository's Git configuration could not be read safely.";

constexpr const char* kSharedText =
    "Other users can change the repository's Git folder or configuration. Running as administrator, "
    "Brenhavel inspects only a repository that only the user it acts for can change.";

// Someone besides the owner and `writers` may change the file or folder
// open on fd: its refusal, else "". `othersText` says it for everybody.
std::string CheckWriters(int fd, uint32_t mode, TGitWriters writers, const char* othersText) {
    if ((mode & kWritableByOthers) != 0)
        return othersText;
    if (writers == TGitWriters::gwOwnerOnly && ((mode & kWritableByGroup) != 0 || HasAccessControlList(fd)))
        return kSharedText;
    return {};
}

// A folder of the repository: its owner's, and nobody else may put another
// configuration in place.
std::string CheckFolder(const TSafeDirectoryPathPin& folder, uint32_t ownerUid, TGitWriters writers) {
    uint32_t owner = 0;
    if (GetOwnerIdAt(folder.GetHandle(), "", owner) != ERROR_SUCCESS)
        return kUnsafeFolderText;
    if (owner != ownerUid)
        return kOtherOwnerText;
    return CheckWriters(folder.GetHandle(), folder.GetStatus().Mode, writers, kUnsafeFolderText);
}

// One configuration file of the Git folder, read into `text`; a missing one holds nothing.
std::string ReadConfigFile(const TSafeDirectoryPathPin& gitFolder, const char* name, uint32_t ownerUid,
                           TGitWriters writers, std::string& text) {
    text.clear();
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
    if (std::string refusal = CheckWriters(file.GetHandle(), status.Mode, writers, kUnreadableText);
        !refusal.empty())
        return refusal;
    if (file.GetSize() > kMaxConfigSize)
        return kUnreadableText;
    text.assign(static_cast<size_t>(file.GetSize()), '\0');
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
    TGitConfigCheck check;
    const bool readable = TConfigReader(text).Run([&check](const TConfigEntry& entry) {
        check = Classify(entry.Variable);
        return check.Verdict == TGitConfigVerdict::gcAcceptable;
    });
    return readable ? check : TGitConfigCheck{TGitConfigVerdict::gcUnreadable, {}};
}

TGitCarriedSettings ReadGitCarriedSettings(std::string_view text) {
    TCarriedSettingsReader reader;
    TConfigReader(text).Run([&reader](const TConfigEntry& entry) { return reader.Visit(entry); });
    return reader.Finish();
}

TGitRepositoryCheck CheckRepositoryConfiguration(const std::string& repositoryPath, uint32_t ownerUid,
                                                 TGitWriters writers) {
    TGitRepositoryCheck check;
    std::unique_ptr<TSafeDirectoryPathPin> repository, git;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(repositoryPath, repository, isLink, error) ||
        !repository->TryCreateChild(".git", git, isLink, error)) {
        check.Refusal = kUnsafeFolderText;
        return check;
    }
    for (const TSafeDirectoryPathPin* folder : {repository.get(), git.get()})
        if ((check.Refusal = CheckFolder(*folder, ownerUid, writers)) != "")
            return check;
    // A Git folder that takes its configuration from another repository's.
    TFileStatus status;
    if (StatAt(git->GetHandle(), "commondir", status) != ERROR_FILE_NOT_FOUND) {
        check.Refusal = kUnsafeFolderText;
        return check;
    }
    std::string text;
    if ((check.Refusal = ReadConfigFile(*git, "config.worktree", ownerUid, writers, text)) != "" ||
        (check.Refusal = ReadConfigFile(*git, "config", ownerUid, writers, text)) != "")
        return check;
    check.Settings = ReadGitCarriedSettings(text);
    return check;
}

} // namespace bh
