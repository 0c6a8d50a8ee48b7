/*
 * Walks a repository's folders through open descriptors and refuses what cannot be inspected.
 * TWalk lists, recurses, limits the depth and stays on one file system, while TGitDataWalk and
 * TWorkTreeWalk judge the entries and word the refusals. TModuleStoreWalk is separate and collects
 * the Git folders below .git/modules. A false return ends a walk at every level; a stop or a
 * refusal is recorded in Result, which otherwise keeps its initial value. CheckGitDataFolder,
 * CheckGitWorkTree and FindGitModuleStores each run one of these walks.
 */
#include "cleanup/git_tree_checks.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/read_only_file.h"
#include "platform/thread_pool.h"
#include "platform/unique_fd.h"
#include "platform/user_account.h"
#include "storage/git_repository_probe.h"

#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <string_view>
#include <vector>

namespace bh {

namespace {

constexpr uint32_t kListAndEnter = 5; // read and search
constexpr uint32_t kRead = 4;
// Git reads at most this much of HEAD to tell a Git folder.
constexpr size_t kHeadBytesGitReads = 255;

// What a walk does when the reviewing user cannot open a folder.
constexpr const char* kUnreadableAdvice =
    "could not be read, so Brenhavel cannot tell whether it holds work. Make it readable for you, then "
    "review the repository again, or remove the repository yourself.";

// Whether the reviewing user may list and enter the folder open on dirFd:
// as that user, the open and the listing tell; elevated, its bits.
bool MayReaderList(int dirFd, const std::optional<TProcessIdentity>& reader) {
    return !reader || MayUserAccessAt(dirFd, "", *reader, kListAndEnter);
}

// A folder of the walk that could not be opened: gone or replaced
// meanwhile is nothing Git reads; anything else is a folder it cannot read.
bool IsGoneOrReplaced(DWORD error) {
    return IsNotFoundError(error) || error == ERROR_DIRECTORY || error == ERROR_CANT_RESOLVE_FILENAME;
}

// The kind of an entry: the listing's, else its status (not following a link).
TFileKind KindOf(int dirFd, const TDirectoryEntry& entry, bool& special) {
    special = false;
    if (entry.Status.Kind != fkOther)
        return entry.Status.Kind;
    // The listing's fkOther can also mean that it had no type to give, so the entry itself is
    // asked. Only a status that says fkOther again sets special: a pipe comes back as fkOther with
    // special true, an entry without a status as fkOther with special false.
    TFileStatus status;
    if (StatAt(dirFd, entry.Name.data(), status) != ERROR_SUCCESS)
        return fkOther; // gone meanwhile: nothing Git reads
    special = status.Kind == fkOther;
    return status.Kind;
}

// A walk that lists each folder by names and types, then goes into its
// subfolders on the same file system, no deeper than the limit.
class TWalk {
public:
    // isStopped and reader are kept as references, so the caller's objects must outlive this walk
    // and those Fresh makes from it; root is the walk's own copy.
    TWalk(const std::function<bool()>& isStopped, std::string root,
          const std::optional<TProcessIdentity>& reader)
        : fIsStopped(isStopped), fRoot(std::move(root)), fReader(reader) {}
    virtual ~TWalk() = default;

    // Checks the folder open on dirFd and what the walk enters below it. The stop is asked once
    // per folder, before the listing. The descriptor stays the caller's.
    bool Folder(int dirFd, uint64_t device, const std::string& relative, int depth) {
        if (fIsStopped && fIsStopped()) {
            Result.End = TGitWalkEnd::gwStopped;
            return false;
        }
        // Entries are judged and folder names copied before any descent, because deeper levels of
        // this walk list with the same fEnumerator.
        std::vector<std::string> subfolders;
        if (!MayReaderList(dirFd, fReader) ||
            fEnumerator.List(dirFd, TListingDetail::NamesAndTypes) != ERROR_SUCCESS)
            return Refuse(UnreadableText(Shown(relative, {})));
        for (const TDirectoryEntry& entry : fEnumerator.Entries())
            if (!Entry(dirFd, entry, relative, depth, subfolders))
                return false;
        // The top level's folders side by side, each by a walk of its own;
        // the first refusal in the listing's order is the one raised.
        if (depth == 0 && subfolders.size() > 1) {
            // One slot per subfolder, sized before the tasks start, lets each task write its own
            // element without a lock.
            std::vector<TGitWalkResult> results(subfolders.size());
            std::vector<ITaskPtr> tasks;
            for (size_t i = 0; i < subfolders.size(); ++i)
                tasks.push_back(TThreadPool::Default().Run([&, i] {
                    // A task needs its own walk because fEnumerator and Result belong to one
                    // thread at a time. isStopped is shared, so it must bear calls from several
                    // threads at once. i is captured by value because the loop goes on changing
                    // it.
                    const std::unique_ptr<TWalk> walk = Fresh();
                    walk->Subfolder(dirFd, device, relative, depth, subfolders[i]);
                    results[i] = std::move(walk->Result);
                }));
            // The tasks refer to dirFd, subfolders and results, so all must have ended before this
            // scope is left, even when one has already refused.
            WaitForAllTasks(tasks);
            // A stop counts like a refusal: of the results checked, refused, stopped, the second
            // is passed on and the third dropped.
            for (TGitWalkResult& result : results)
                if (result.End != TGitWalkEnd::gwChecked) {
                    Result = std::move(result);
                    return false;
                }
            return true;
        }
        for (const std::string& name : subfolders)
            if (!Subfolder(dirFd, device, relative, depth, name))
                return false;
        return true;
    }

    // The folder `name` of the folder open on dirFd, at `relative`.
    bool Subfolder(int dirFd, uint64_t device, const std::string& relative, int depth,
                   const std::string& name) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        // depth is the parent's, 0 for the folder the walk began in. A folder exactly
        // kMaximumGitWalkDepth levels down is still listed, one below it is refused. The limit
        // also bounds the open descriptors, as each level keeps its child open while it recurses.
        if (depth + 1 > kMaximumGitWalkDepth)
            return Refuse(TooDeepText(Shown(path, {})));
        TUniqueFd child;
        if (const DWORD error = OpenDirectoryAt(dirFd, name.c_str(), child); error != ERROR_SUCCESS) {
            if (IsGoneOrReplaced(error))
                return true;
            return Refuse(UnreadableText(Shown(path, {})));
        }
        // The opened folder is asked, not its name, so a folder put in its place after the open
        // cannot affect this test.
        TFileStatus status;
        if (StatAt(child.Get(), "", status) != ERROR_SUCCESS)
            return true;
        // Both tests are needed: another file system has another device number, but a bind mount
        // of the same file system keeps the number and shows only as a mount root.
        if (status.Device != device || status.IsMountRoot)
            return Refuse(ElsewhereText(Shown(path, {})));
        return Folder(child.Get(), device, path, depth + 1);
    }

    TGitWalkResult Result;

protected:
    // A walk of the same kind, from the start.
    virtual std::unique_ptr<TWalk> Fresh() const = 0;
    // One entry of a folder: false ends the walk (with Refuse); a folder to
    // go into is added to `subfolders`.
    virtual bool Entry(int dirFd, const TDirectoryEntry& entry, const std::string& relative, int depth,
                       std::vector<std::string>& subfolders) = 0;
    virtual std::string TooDeepText(const std::string& path) const = 0;
    virtual std::string ElsewhereText(const std::string& path) const = 0;
    // The one wording that can get an empty path: Folder also calls it for the top folder, which
    // has no name to show when fRoot is empty.
    virtual std::string UnreadableText(const std::string& path) const = 0;

    bool Refuse(std::string text) {
        Result.End = TGitWalkEnd::gwRefused;
        Result.Refusal = std::move(text);
        return false;
    }
    // Joins the non-empty parts with slashes: root ".git", relative "refs/heads" and name "x" give
    // ".git/refs/heads/x"; with an empty root and relative, the result is "x".
    std::string Shown(const std::string& relative, std::string_view name) const {
        std::string path = fRoot;
        for (std::string_view part : {std::string_view(relative), name})
            if (!part.empty())
                path += (path.empty() ? "" : "/") + std::string(part);
        return path;
    }

    const std::function<bool()>& fIsStopped;
    const std::string fRoot;
    const std::optional<TProcessIdentity>& fReader;

private:
    TDirectoryEnumerator fEnumerator;
};

// Judges by kind alone: regular files pass under whatever name, folders are entered, and a link is
// refused without being followed.
class TGitDataWalk : public TWalk {
public:
    using TWalk::TWalk;

private:
    std::unique_ptr<TWalk> Fresh() const override {
        return std::make_unique<TGitDataWalk>(fIsStopped, fRoot, fReader);
    }
    bool Entry(int dirFd, const TDirectoryEntry& entry, const std::string& relative, int,
               std::vector<std::string>& subfolders) override {
        bool special = false;
        switch (KindOf(dirFd, entry, special)) {
        case fkFile:
            break;
        case fkDirectory:
            subfolders.emplace_back(entry.Name);
            break;
        case fkSymbolicLink:
            return Refuse(Text("a symbolic link", Shown(relative, entry.Name)));
        case fkOther:
            if (special)
                return Refuse(Text("a pipe, device or socket", Shown(relative, entry.Name)));
            break;
        }
        return true;
    }
    std::string TooDeepText(const std::string& path) const override {
        return Text("folders nested too deep", path);
    }
    std::string ElsewhereText(const std::string& path) const override {
        return Text("another file system", path);
    }
    std::string UnreadableText(const std::string& path) const override {
        return GitFolderUnreadableText(path);
    }
    static std::string Text(const char* what, const std::string& path) {
        return fmt::format(
            "The repository's Git folder holds {} at \"{}\", where Git keeps only its own "
            "files. Brenhavel does not inspect such a repository: move it out of the Git folder, "
            "then review the repository again.",
            what, path);
    }
};

// Special files matter here only under the names Git opens, since opening a pipe for reading can
// wait for a writer: a pipe at src/.gitignore is refused, one at src/log passes. Symbolic links
// are not followed.
class TWorkTreeWalk : public TWalk {
public:
    using TWalk::TWalk;

private:
    std::unique_ptr<TWalk> Fresh() const override {
        return std::make_unique<TWorkTreeWalk>(fIsStopped, fRoot, fReader);
    }
    // The test for .git comes first and goes by name alone, so a .git file is passed over like a
    // .git folder, at every depth.
    bool Entry(int dirFd, const TDirectoryEntry& entry, const std::string& relative, int depth,
               std::vector<std::string>& subfolders) override {
        // Git reads nothing inside a Git folder, its own or a nested repository's.
        if (entry.Name == ".git")
            return true;
        bool special = false;
        const TFileKind kind = KindOf(dirFd, entry, special);
        if (kind == fkDirectory) {
            subfolders.emplace_back(entry.Name);
            return true;
        }
        // Git opens these by name, but no symbolic link among them.
        if ((entry.Name == ".gitignore" || entry.Name == ".gitattributes") && special)
            return Refuse(NotRegularText(Shown(relative, entry.Name)));
        // The top-level .gitmodules Git reads through a link too.
        if (depth == 0 && entry.Name == ".gitmodules" && (special || kind == fkSymbolicLink))
            return Refuse(NotRegularText(Shown(relative, entry.Name)));
        // This includes a .gitmodules below the top level, even one that is a link or a pipe.
        return true;
    }
    std::string TooDeepText(const std::string& path) const override {
        return fmt::format(
            "The repository's folders nest more than {} levels deep (\"{}\"). Brenhavel does not inspect "
            "such a repository: move the deepest folders out of it, then review it again.",
            kMaximumGitWalkDepth, path);
    }
    std::string ElsewhereText(const std::string& path) const override {
        return fmt::format("Another file system is mounted inside the repository, at \"{}\". Brenhavel does "
                           "not inspect such a repository: unmount it, then review the repository again.",
                           path);
    }
    std::string UnreadableText(const std::string& path) const override {
        if (path.empty())
            return std::string("The repository's folder ") + kUnreadableAdvice;
        return fmt::format("The repository's folder \"{}\" {}", path, kUnreadableAdvice);
    }
    static std::string NotRegularText(const std::string& path) {
        return fmt::format(
            "The repository holds \"{}\", which Git reads but which is not a regular file. "
            "Brenhavel does not inspect such a repository: make it a regular file, then review "
            "the repository again.",
            path);
    }
};

// What a folder below .git/modules is, as Git itself tells a Git folder.
enum class TModuleFolder { mfOther, mfGitFolder, mfWithoutHead, mfUnreadable };

// A HEAD Git takes: a link into refs/, or a file Git takes (IsGitHeadText).
TModuleFolder LookAtHead(int dirFd, const std::optional<TProcessIdentity>& reader) {
    // The failures lead to different advice: a missing HEAD gives mfWithoutHead, which asks for a
    // repair, while another error gives mfUnreadable, which asks for access.
    TFileStatus head;
    const DWORD error = StatAt(dirFd, "HEAD", head);
    if (IsNotFoundError(error))
        return TModuleFolder::mfWithoutHead;
    if (error != ERROR_SUCCESS)
        return TModuleFolder::mfUnreadable;
    if (head.Kind == fkSymbolicLink) {
        // Only the link's text is read, so the reference need not exist: "refs/heads/main" makes a
        // Git folder, "../HEAD" does not. The path through /proc/self/fd reaches the folder
        // already open, even if it was renamed meanwhile.
        const std::optional<std::string> target =
            ReadSymbolicLinkText("/proc/self/fd/" + std::to_string(dirFd) + "/HEAD");
        return target && target->starts_with("refs/") ? TModuleFolder::mfGitFolder
                                                      : TModuleFolder::mfWithoutHead;
    }
    // Other kinds are turned away before the open, which could wait on a pipe.
    if (head.Kind != fkFile)
        return TModuleFolder::mfWithoutHead;
    // The open below uses this process's own rights, so its success would not show that the reader
    // is kept out.
    if (reader && !MayUserAccessAt(dirFd, "HEAD", *reader, kRead))
        return TModuleFolder::mfUnreadable;
    TReadOnlyFile file;
    if (file.OpenAt(dirFd, "HEAD", rpSequential) != ERROR_SUCCESS)
        return TModuleFolder::mfUnreadable;
    // A HEAD of 21 bytes gets a buffer of 21, one of 4096 gets 255. The resize after the read
    // drops what was not filled, so that a file that shrank meanwhile leaves no zero bytes in the
    // text to be judged.
    std::string bytes(std::min<size_t>(kHeadBytesGitReads, static_cast<size_t>(file.GetSize())), '\0');
    size_t read = 0;
    if (file.ReadAt(0, bytes.data(), bytes.size(), read) != ERROR_SUCCESS)
        return TModuleFolder::mfUnreadable;
    bytes.resize(read);
    return IsGitHeadText(bytes) ? TModuleFolder::mfGitFolder : TModuleFolder::mfWithoutHead;
}

// Git takes a folder with objects and refs folders (through a link too) and a HEAD it takes.
TModuleFolder LookAtModuleFolder(int dirFd, const std::optional<TProcessIdentity>& reader) {
    // Both folders are required before HEAD is looked at. A plain folder on the way, such as libs
    // in .git/modules/libs/foo, is therefore mfOther and walked through, not refused for lacking a
    // HEAD.
    for (const char* name : {"objects", "refs"}) {
        TFileStatus status;
        if (StatAt(dirFd, name, status) != ERROR_SUCCESS ||
            (status.Kind != fkDirectory && status.Kind != fkSymbolicLink))
            return TModuleFolder::mfOther;
    }
    return LookAtHead(dirFd, reader);
}

// Below .git/modules, every folder is looked at, inside Git folders too:
// a Git folder found is a removed submodule's, by its path below modules.
class TModuleStoreWalk {
public:
    TModuleStoreWalk(const std::function<bool()>& isStopped, const std::optional<TProcessIdentity>& reader,
                     std::vector<std::string>& stores)
        : fIsStopped(isStopped), fReader(reader), fStores(stores) {}

    // A store is added before its subfolders are walked: a submodule foo with bar nested in it
    // gives "foo", then "foo/modules/bar". The list keeps what was found before a stop or a
    // refusal.
    bool Folder(int dirFd, const std::string& relative, int depth) {
        if (fIsStopped && fIsStopped()) {
            Result.End = TGitWalkEnd::gwStopped;
            return false;
        }
        const std::string shown = ".git/modules" + (relative.empty() ? "" : "/" + relative);
        if (!MayReaderList(dirFd, fReader))
            return Refuse(GitFolderUnreadableText(shown));
        if (!relative.empty()) {
            switch (LookAtModuleFolder(dirFd, fReader)) {
            case TModuleFolder::mfGitFolder:
                fStores.push_back(relative);
                // Ends the walk with one store more than the limit in the list. Result is not
                // touched, so only the list's length tells the caller that the search was cut
                // short.
                if (fStores.size() > kMaximumGitModuleStores)
                    return false;
                break;
            case TModuleFolder::mfWithoutHead:
                return Refuse(fmt::format(
                    "The repository's Git folder holds \"{}\", which has the objects and references of a "
                    "removed submodule's Git folder but no HEAD Git takes, so Git cannot tell what work it "
                    "holds. Repair its HEAD with Git or move it out of .git/modules, then review the "
                    "repository again.",
                    shown));
            case TModuleFolder::mfUnreadable:
                return Refuse(GitFolderUnreadableText(shown + "/HEAD"));
            case TModuleFolder::mfOther:
                break;
            }
        }
        std::vector<std::string> subfolders;
        TDirectoryEnumerator listing;
        if (listing.List(dirFd, TListingDetail::NamesAndTypes) != ERROR_SUCCESS)
            return Refuse(GitFolderUnreadableText(shown));
        // Only real folders are entered; a link is not followed, so one pointing to a parent
        // cannot send the walk in circles.
        for (const TDirectoryEntry& entry : listing.Entries()) {
            bool special = false;
            if (KindOf(dirFd, entry, special) == fkDirectory)
                subfolders.emplace_back(entry.Name);
        }
        // A listing's order depends on the file system. Sorting makes the order of the stores, and
        // which of several refusals is raised, the same on each run over unchanged folders.
        std::sort(subfolders.begin(), subfolders.end());
        for (const std::string& name : subfolders) {
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (depth + 1 > kMaximumGitWalkDepth)
                return Refuse(fmt::format(
                    "The repository's Git folder holds folders nested too deep at \".git/modules/{}\", where "
                    "Git keeps only its own files. Brenhavel does not inspect such a repository: move it out "
                    "of the Git folder, then review the repository again.",
                    path));
            TUniqueFd child;
            if (const DWORD error = OpenDirectoryAt(dirFd, name.c_str(), child); error != ERROR_SUCCESS) {
                if (IsGoneOrReplaced(error))
                    continue;
                return Refuse(GitFolderUnreadableText(".git/modules/" + path));
            }
            if (!Folder(child.Get(), path, depth + 1))
                return false;
        }
        return true;
    }

    TGitWalkResult Result;

private:
    bool Refuse(std::string text) {
        Result.End = TGitWalkEnd::gwRefused;
        Result.Refusal = std::move(text);
        return false;
    }

    const std::function<bool()>& fIsStopped;
    const std::optional<TProcessIdentity>& fReader;
    std::vector<std::string>& fStores;
};

// With 0 for a failed status, the walk refuses the first subfolder whose device differs from it,
// as lying on another file system.
uint64_t DeviceOf(int dirFd) {
    TFileStatus status;
    return StatAt(dirFd, "", status) == ERROR_SUCCESS ? status.Device : 0;
}

} // namespace

// kUnreadableAdvice completes the sentence begun here and in the work tree's wording, so a change
// to it must still read on from both.
std::string GitFolderUnreadableText(const std::string& path) {
    return fmt::format("The repository's Git folder holds \"{}\", which {}", path, kUnreadableAdvice);
}

// name only labels the paths in refusals: with ".git", a link at hooks/x is shown as
// ".git/hooks/x". The folder walked is the one open on dirFd.
TGitWalkResult CheckGitDataFolder(int dirFd, const std::string& name, const std::function<bool()>& isStopped,
                                  const std::optional<TProcessIdentity>& reader) {
    TGitDataWalk walk(isStopped, name, reader);
    walk.Folder(dirFd, DeviceOf(dirFd), {}, 0);
    return walk.Result;
}

TGitWalkResult CheckGitWorkTree(int dirFd, const std::function<bool()>& isStopped,
                                const std::optional<TProcessIdentity>& reader) {
    TWorkTreeWalk walk(isStopped, {}, reader);
    walk.Folder(dirFd, DeviceOf(dirFd), {}, 0);
    return walk.Result;
}

TGitWalkResult FindGitModuleStores(int dirFd, const std::function<bool()>& isStopped,
                                   const std::optional<TProcessIdentity>& reader,
                                   std::vector<std::string>& stores) {
    // Cleared first, so that a Git folder without a modules folder answers with an empty list and
    // a default result, whatever the caller's vector held.
    stores.clear();
    TUniqueFd modules;
    if (const DWORD error = OpenDirectoryAt(dirFd, "modules", modules); error != ERROR_SUCCESS) {
        if (IsGoneOrReplaced(error))
            return {};
        return {.End = TGitWalkEnd::gwRefused, .Refusal = GitFolderUnreadableText(".git/modules")};
    }
    TModuleStoreWalk walk(isStopped, reader, stores);
    walk.Folder(modules.Get(), {}, 0);
    return walk.Result;
}

} // namespace bh
