/*
 * Decides whether a repository may be inspected and gathers the settings that go with it.
 * CheckGitRepository pins the folder and its ".git", then tests owner and writers, HEAD, the
 * repository's own configuration and its work tree, and reads the system's and user's
 * configuration after that; it returns at the first step that fails, with what it has gathered so
 * far. CheckGitModuleStore takes a shorter path over the same helpers for a submodule's Git
 * folder. Helpers that return a string give the refusal, "" meaning go on, while those that return
 * a bool leave the refusal in the caller's result.
 */
#include "cleanup/git_config_check.h"

#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/read_only_file.h"
#include "platform/small_file.h"
#include "platform/user_account.h"
#include "storage/git_repository_probe.h"

#include <algorithm>
#include <fmt/format.h>

namespace bh {

namespace {

// Octal permission bits as in a file's mode: 0775 has the group bit (020) set and the bit for
// others (02) clear, 0777 has both.
constexpr uint32_t kWritableByOthers = 02;
constexpr uint32_t kWritableByGroup = 020;
constexpr int64_t kMaximumHeadSize = 4096;

constexpr const char* kUnsafeFolderText =
    "The repository's Git folder could not be checked safely. Brenhavel inspects only a repository whose "
    "folders are real folders of the user it acts for. Make them real folders that only their owner can "
    "change, then review the repository again.";
constexpr const char* kGitFolderElsewhereText =
    "This folder's Git folder lies elsewhere (its \".git\" is a file naming it), as for a linked worktree or "
    "a work tree whose Git folder was moved. Brenhavel reviews only a repository that holds its own Git "
    "folder: remove a linked worktree through the repository it belongs to, or review that repository "
    "instead.";
constexpr const char* kBareRepositoryText =
    "This folder is a bare Git repository: its history without a work tree. Brenhavel reviews only a "
    "repository with a work tree and its own \".git\" folder: check with Git that its branches are on a "
    "remote, then remove it yourself.";
constexpr const char* kNoGitFolderText =
    "This folder holds no \".git\" folder of its own (its Git folder, if any, lies elsewhere). Brenhavel "
    "reviews only a repository that holds its own Git folder: review the repository its Git folder belongs "
    "to, or check its work with Git and remove it yourself.";
constexpr const char* kOtherOwnerText =
    "The repository belongs to another user. Brenhavel inspects only repositories of the user it acts for. "
    "Review it while signed in as the user it belongs to.";
constexpr const char* kUnreadableText =
    "The repository's Git configuration could not be read safely. Make .git/config a readable file that "
    "only its owner can change and that Git reads without complaint, then review the repository again.";
constexpr const char* kUnusableHeadText = "The repository's HEAD is not one Git takes. Brenhavel does not "
                                          "inspect such a repository: repair its HEAD "
                                          "with Git, then review it again.";
constexpr const char* kSharedText =
    "Other users can change the repository's Git folder or configuration. Running as administrator, "
    "Brenhavel inspects only a repository that only the user it acts for can change. Let only its owner "
    "change it, or review it from Brenhavel started without administrator rights.";

// Someone besides the owner and `writers` may change the file or folder
// open on fd: its refusal, else "". `othersText` says it for everybody.
std::string CheckWriters(int fd, const TFileStatus& status, TGitWriters writers, const char* othersText) {
    // This test holds for both kinds of writers and comes first, so a mode of 0777 is refused with
    // the caller's own text, whether or not the check runs elevated.
    if ((status.Mode & kWritableByOthers) != 0)
        return othersText;
    // From here on the rules are for gwOwnerOnly. With gwNotOthers a folder of mode 0775 has
    // passed by now, and its group and access control list are not looked at.
    if (writers != TGitWriters::gwOwnerOnly)
        return {};
    // A group of the owner alone (a user's private group) changes nothing.
    uint32_t group = 0;
    // Mode 0755 skips this test; 0775 leads to the group lookup. A lookup that fails refuses as
    // well, and the order of the two calls matters, since the second uses the group number the
    // first fills in.
    if ((status.Mode & kWritableByGroup) != 0 &&
        (GetGroupIdAt(fd, "", group) != ERROR_SUCCESS || GroupHasMembersBesides(group, status.OwnerId)))
        return kSharedText;
    // An access control list can name users that the owner and group do not show, so its mere
    // presence refuses, whatever it grants.
    return HasAccessControlList(fd) ? kSharedText : std::string();
}

// A folder of the repository: its owner's, and nobody else may put another
// configuration in place.
std::string CheckFolder(const TSafeDirectoryPathPin& folder, uint32_t ownerUid, TGitWriters writers) {
    const TFileStatus& status = folder.GetStatus();
    // The owner is compared before the writers, so a folder of another user gets the advice to
    // sign in as that user even when its mode would be refused too.
    if (status.OwnerId != ownerUid)
        return kOtherOwnerText;
    return CheckWriters(folder.GetHandle(), status, writers, kUnsafeFolderText);
}

// One configuration file of the Git folder, read into `text`; a missing one holds nothing.
std::string ReadConfigFile(const TSafeDirectoryPathPin& gitFolder, const char* name, uint32_t ownerUid,
                           TGitWriters writers, std::optional<std::string>& text) {
    // After a return of "", an empty optional means there is no such file, while a file of no
    // bytes leaves an empty string. After a refusal the optional is empty too.
    text.reset();
    TReadOnlyFile file;
    TFileStatus status;
    // The open fills in the status, and the checks and the read below use this one handle instead
    // of looking the name up again.
    const DWORD error = file.OpenIn(gitFolder, name, rpSequential, &status);
    if (error == ERROR_FILE_NOT_FOUND)
        return {};
    if (error != ERROR_SUCCESS)
        return kUnreadableText;
    if (status.OwnerId != ownerUid)
        return kOtherOwnerText;
    if (std::string refusal = CheckWriters(file.GetHandle(), status, writers, kUnreadableText);
        !refusal.empty())
        return refusal;
    // The size is tested before the buffer is made, so it also bounds the memory taken. A file of
    // exactly 1048576 bytes (1 << 20) still passes.
    if (file.GetSize() > kMaximumGitSettingsFileSize)
        return kUnreadableText;
    std::string bytes(static_cast<size_t>(file.GetSize()), '\0');
    size_t read = 0;
    if (file.ReadAt(0, bytes.data(), bytes.size(), read) != ERROR_SUCCESS)
        return kUnreadableText;
    // The file may have become shorter since its size was taken. Without this the zero bytes left
    // in the buffer would reach the parser as text.
    bytes.resize(read);
    text = std::move(bytes);
    return {};
}

// The branch a HEAD names ("ref: refs/heads/<name>"); "" when detached.
std::string BranchOfHead(std::string_view head) {
    // "ref: refs/heads/fix/a\n" gives "fix/a": the prefix, the blanks around the name and the line
    // end go, and slashes in the name stay. A HEAD holding a commit's id, or a reference outside
    // refs/heads/, gives "".
    if (head.substr(0, 4) != "ref:")
        return {};
    head.remove_prefix(4);
    while (!head.empty() && (head.front() == ' ' || head.front() == '\t'))
        head.remove_prefix(1);
    while (!head.empty() &&
           (head.back() == '\n' || head.back() == '\r' || head.back() == ' ' || head.back() == '\t'))
        head.remove_suffix(1);
    constexpr std::string_view kHeads = "refs/heads/";
    return head.substr(0, kHeads.size()) == kHeads ? std::string(head.substr(kHeads.size())) : std::string();
}

// What Git makes of a folder named as an excludes or attributes file.
enum class TFolderAsSettings { fsRefused, fsEmpty };

// The bytes of one file a setting names, through the reader's rules.
bool ReadSettingsFile(const std::string& path, TFolderAsSettings folder,
                      const std::optional<TProcessIdentity>& reader, std::optional<std::string>& bytes,
                      std::string& refusal) {
    // No path set is no error: `bytes` stays as it was, and so keeps what an earlier call put
    // there.
    if (path.empty())
        return true;
    if (IsOtherUsersHomePath(path)) {
        refusal = OtherUsersHomeText(path);
        return false;
    }
    TGitNamedFile file = ReadNamedGitFile(path, reader);
    // With fsEmpty a folder passes this test and the ones below and adds nothing, just like a
    // missing file.
    if (file.State == TGitNamedFileState::nfFolder && folder == TFolderAsSettings::fsRefused) {
        refusal = fmt::format("Git cannot use \"{}\", a folder, as an excludes file.", path);
        return false;
    }
    if (file.State == TGitNamedFileState::nfRefused) {
        refusal = std::move(file.Refusal);
        return false;
    }
    // The text is appended, so that two files can be gathered in one string by two calls. The
    // added line end keeps the last line of one file from running into the first of the next: "*.a
    // x" and "*.b y" stay two lines.
    if (file.State == TGitNamedFileState::nfRead)
        bytes = bytes.value_or(std::string()) + file.Text + (file.Text.ends_with('\n') ? "" : "\n");
    return true;
}

// Where core.worktree leads, relative to the Git folder as Git takes it.
std::string WorkTreeOf(const std::string& value, const std::string& gitFolder) {
    // A value without a leading slash counts from the Git folder: ".." for "/r/.git" is joined to
    // "/r/.git/.." before it is normalised.
    const std::string path =
        NormalizeDirectoryPath(!value.empty() && value.front() == '/' ? value : gitFolder + "/" + value);
    if (path.empty())
        return value;
    try {
        // Links are resolved because the caller compares the result with the repository's path as
        // plain text. Where the path cannot be resolved, its normalised form is compared instead.
        return NormalizePath(ResolveFinalPath(path));
    } catch (const EArgumentException&) {
        return path;
    }
}

// The Git folder's HEAD, which must be one Git takes: a file, or a link
// into refs/, which Git takes as the reference it names.
bool ReadHead(const TSafeDirectoryPathPin& gitFolder, TGitRepositoryCheck& check) {
    TFileStatus status;
    if (StatAt(gitFolder.GetHandle(), "HEAD", status) == ERROR_SUCCESS && status.Kind == fkSymbolicLink) {
        const std::optional<std::string> target =
            ReadSymbolicLinkText(gitFolder.GetPathThroughHandle("HEAD"));
        // The link is turned into the text a HEAD file would hold: a target of refs/heads/main
        // becomes "ref: refs/heads/main\n", so BranchOfHead needs no case of its own for links.
        check.Head = target ? "ref: " + *target + "\n" : std::string();
        // A line break in the target would make the built text more than one line, and a target
        // outside refs/ names no reference; both end in the refusal below.
        if (target && target->starts_with("refs/") && target->find('\n') == std::string::npos &&
            IsGitHeadText(check.Head))
            return true;
    } else if (ReadSmallTextFileIn(gitFolder, "HEAD", -1, kMaximumHeadSize, check.Head) &&
               IsGitHeadText(check.Head)) {
        return true;
    }
    check.Refusal = kUnusableHeadText;
    return false;
}

// Why a folder with no ".git" folder to pin is not inspected, by what is there.
const char* WithoutGitFolderText(const TSafeDirectoryPathPin& folder) {
    TFileStatus git;
    // The caller gets here after pinning ".git" has failed. The name is looked at once more,
    // merely to choose the message: a plain file points elsewhere, anything else found there is
    // refused as unsafe.
    const DWORD error = StatAt(folder.GetHandle(), ".git", git);
    if (error == ERROR_SUCCESS && git.Kind == fkFile)
        return kGitFolderElsewhereText;
    if (error == ERROR_SUCCESS)
        return kUnsafeFolderText; // a link, or a folder that changed meanwhile
    TFileStatus objects, refs, head;
    // With no ".git" at hand, folders "objects" and "refs" together with a "HEAD" directly inside
    // mark a bare repository. HEAD may be of any kind here, as only its presence is asked.
    if (StatAt(folder.GetHandle(), "objects", objects) == ERROR_SUCCESS && objects.Kind == fkDirectory &&
        StatAt(folder.GetHandle(), "refs", refs) == ERROR_SUCCESS && refs.Kind == fkDirectory &&
        StatAt(folder.GetHandle(), "HEAD", head) == ERROR_SUCCESS)
        return kBareRepositoryText;
    return kNoGitFolderText;
}

// A Git folder that takes its configuration from another repository's.
bool HasCommonFolder(const TSafeDirectoryPathPin& gitFolder) {
    TFileStatus status;
    // Any answer but "not found" counts as having one, so a failed look at the entry leads to a
    // refusal and not to a pass.
    return StatAt(gitFolder.GetHandle(), "commondir", status) != ERROR_FILE_NOT_FOUND;
}

} // namespace

TGitRepositoryCheck CheckGitModuleStore(const TGitRepositoryCheckOptions& options,
                                        const TSafeDirectoryPathPin& gitFolder, const std::string& name) {
    TGitRepositoryCheck check;
    std::unique_ptr<TSafeDirectoryPathPin> folder;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    const TSafeDirectoryPathPin* parent = &gitFolder;
    // Each part of the path is pinned in its own step from the one before. The name "libs/z" gives
    // "modules/libs/z" and so three steps: "modules", "libs" and "z".
    std::string rest = "modules/" + name;
    while (!rest.empty()) {
        // Without a further slash, find gives npos and the minimum is the length, so the last part
        // is taken whole. The erase below is bounded the same way and then leaves `rest` empty,
        // which ends the loop.
        const size_t slash = std::min(rest.find('/'), rest.size());
        std::unique_ptr<TSafeDirectoryPathPin> child;
        if (!parent->TryCreateChild(rest.substr(0, slash).c_str(), child, isLink, error)) {
            check.Refusal = kUnsafeFolderText;
            return check;
        }
        // The child is pinned before this assignment releases the folder above it, and `parent`
        // must be set again at once, as it pointed to the released one. In the first round it
        // points to the caller's Git folder, which is not owned here.
        folder = std::move(child);
        parent = folder.get();
        rest.erase(0, std::min(rest.size(), slash + 1));
    }
    check.GitFolder = std::move(folder);
    const uint32_t owner = options.User.Identity.Uid;
    // The result is stored and tested in one go: "" leaves Refusal empty and the check goes on,
    // anything else is already in place for the return.
    if ((check.Refusal = CheckFolder(*check.GitFolder, owner, options.Writers)) != "")
        return check;
    if (HasCommonFolder(*check.GitFolder)) {
        check.Refusal = kUnsafeFolderText;
        return check;
    }
    if (!ReadHead(*check.GitFolder, check))
        return check;
    // Only its format matters for its history; nothing else of it is carried.
    std::optional<std::string> local;
    if ((check.Refusal = ReadConfigFile(*check.GitFolder, "config", owner, options.Writers, local)) != "")
        return check;
    std::vector<TGitConfigEntry> entries;
    if (!ParseGitConfigText(local.value_or(""), entries)) {
        check.Refusal = kUnreadableText;
        return check;
    }
    const TGitRepositoryFormat format = ReadGitRepositoryFormat(entries);
    check.Settings.Sha256Objects = format.Sha256Objects;
    check.Settings.PartialClone = format.PartialClone;
    return check;
}

TGitNamedFile ReadNamedGitFile(const std::string& path, const std::optional<TProcessIdentity>& reader) {
    TGitNamedFile file;
    std::string resolved;
    try {
        // Resolving comes first, so that the tests of kind and permission and the read itself
        // concern the file a link leads to. The messages still name the path as the configuration
        // gives it.
        resolved = ResolveFinalPath(path);
    } catch (const EArgumentException&) {
        return file; // a name no file can have
    }
    TFileStatus status;
    // A file the reader may not read is returned just like one that does not exist. Without a
    // reader the permission is not asked.
    if (StatPath(resolved, status) != ERROR_SUCCESS || (reader && !MayUserRead(resolved, *reader)))
        return file;
    if (status.Kind == fkDirectory) {
        file.State = TGitNamedFileState::nfFolder;
        return file;
    }
    // This must come before the read: a named pipe, for example, could block it.
    if (status.Kind != fkFile) {
        file.State = TGitNamedFileState::nfRefused;
        file.Refusal = fmt::format("Git's configuration names \"{}\", which is not a regular file: Git would "
                                   "wait on it or read it without end. Brenhavel does not inspect the "
                                   "repository while it is so.",
                                   path);
        return file;
    }
    switch (ReadSmallFile(resolved, kMaximumGitSettingsFileSize, file.Text)) {
    case ERROR_SUCCESS:
        file.State = TGitNamedFileState::nfRead;
        file.ResolvedPath = resolved;
        break;
    // A file over the limit is refused instead of cut, since part of a configuration could give
    // other settings than the whole.
    case ERROR_MORE_DATA:
        file.State = TGitNamedFileState::nfRefused;
        file.Refusal = fmt::format("Git's configuration names \"{}\", which is larger than Brenhavel reads "
                                   "({} bytes at most).",
                                   path, kMaximumGitSettingsFileSize);
        break;
    default:
        file.Text.clear(); // gone or unreadable meanwhile: as missing
        break;
    }
    return file;
}

TGitRepositoryCheck CheckGitRepository(const TGitRepositoryCheckOptions& options) {
    TGitRepositoryCheck check;
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(options.Repository, check.RepositoryFolder, isLink, error)) {
        check.Refusal = kUnsafeFolderText;
        return check;
    }
    if (!check.RepositoryFolder->TryCreateChild(".git", check.GitFolder, isLink, error)) {
        check.Refusal = WithoutGitFolderText(*check.RepositoryFolder);
        return check;
    }
    const uint32_t owner = options.User.Identity.Uid;
    // Both folders are checked, because whoever can change the repository folder could put another
    // ".git" in its place. The pointers are borrowed; the result keeps owning the pins.
    for (const TSafeDirectoryPathPin* folder : {check.RepositoryFolder.get(), check.GitFolder.get()})
        if ((check.Refusal = CheckFolder(*folder, owner, options.Writers)) != "")
            return check;
    if (HasCommonFolder(*check.GitFolder)) {
        check.Refusal = kUnsafeFolderText;
        return check;
    }
    if (!ReadHead(*check.GitFolder, check))
        return check;

    std::optional<std::string> local, worktree;
    if ((check.Refusal = ReadConfigFile(*check.GitFolder, "config", owner, options.Writers, local)) != "")
        return check;
    std::vector<TGitConfigEntry> localEntries;
    // A missing configuration file is parsed as empty text and gives no entries, so it is no
    // reason to refuse.
    if (!ParseGitConfigText(local.value_or(""), localEntries)) {
        check.Refusal = kUnreadableText;
        return check;
    }
    TGitRepositoryFormat format = ReadGitRepositoryFormat(localEntries);
    // The second file counts only when the first one turns it on. A work tree it names replaces
    // the one from "config"; if it names none, the earlier value stays.
    if (format.WorktreeConfig) {
        if ((check.Refusal =
                 ReadConfigFile(*check.GitFolder, "config.worktree", owner, options.Writers, worktree)) != "")
            return check;
        std::vector<TGitConfigEntry> worktreeEntries;
        ParseGitConfigText(worktree.value_or(""), worktreeEntries);
        if (std::optional<std::string> other = ReadGitRepositoryFormat(worktreeEntries).Worktree)
            format.Worktree = other;
        // From here an engaged optional says that the worktree configuration is turned on, even if
        // its file is missing; turned off, it stays empty.
        worktree = worktree.value_or("");
    }
    const std::string gitFolder = options.Repository + "/.git";
    if (format.Worktree) {
        const std::string workTree = WorkTreeOf(*format.Worktree, gitFolder);
        // The comparison is of exact text, so Repository must be given in the same normalised
        // form. On a difference the check ends with Refusal still "", so callers have to look at
        // OtherWorkTree as well before they go on.
        if (workTree != options.Repository) {
            check.OtherWorkTree = workTree;
            return check;
        }
    }

    const std::optional<TProcessIdentity> reader =
        options.ReadAsUser ? std::optional<TProcessIdentity>(options.User.Identity) : std::nullopt;
    // The order of the global files matters: Git reads the one under ConfigHome first, so that
    // ~/.gitconfig can override it. ReadFile refers to the local `reader`, so the sources must not
    // be used after this function returns.
    TGitConfigSources sources{
        .SystemFile = options.SystemConfigFile,
        .GlobalFiles = {options.User.ConfigHome + "/git/config", options.User.Home + "/.gitconfig"},
        .GitFolder = gitFolder,
        .LocalText = local.value_or(""),
        .WorktreeText = worktree,
        .Home = options.User.Home,
        .Branch = BranchOfHead(check.Head),
        .ReadFile = [&reader](const std::string& path) { return ReadNamedGitFile(path, reader); },
        .IsStopped = options.IsStopped};
    const TGitConfiguration configuration = ReadGitConfiguration(sources);
    // Stopping is tested before the refusal: a reading that was broken off says nothing about the
    // repository, and its settings are not carried over.
    if (configuration.Stopped) {
        check.Stopped = true;
        return check;
    }
    if (!configuration.Refusal.empty()) {
        check.Refusal = configuration.Refusal;
        return check;
    }
    check.Settings = CarryGitSettings(
        configuration, format,
        {.Home = options.User.Home, .ConfigHome = options.User.ConfigHome, .WorkTree = options.Repository});
    // A refusal of any of them is left in check.Refusal.
    using enum TFolderAsSettings;
    // Each call runs only if the one before succeeded. The system's attributes go in before the
    // user's, into the same string, because in Git's attributes a later matching line overrides an
    // earlier one. A folder is refused for the excludes but counts as empty for the attributes.
    if (ReadSettingsFile(check.Settings.ExcludesFile, fsRefused, reader, check.Excludes, check.Refusal) &&
        ReadSettingsFile(options.SystemAttributesFile, fsEmpty, reader, check.Attributes, check.Refusal))
        ReadSettingsFile(check.Settings.AttributesFile, fsEmpty, reader, check.Attributes, check.Refusal);
    return check;
}

} // namespace bh
