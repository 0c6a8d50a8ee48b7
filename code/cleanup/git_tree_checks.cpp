#include "cleanup/git_tree_checks.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <fmt/format.h>
#include <string_view>
#include <vector>

namespace bh {

namespace {

// The kind of an entry: the listing's, else its status (not following a link).
TFileKind KindOf(int dirFd, const TDirectoryEntry& entry, bool& special) {
    special = false;
    if (entry.Status.Kind != fkOther)
        return entry.Status.Kind;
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
    TWalk(const std::function<bool()>& isStopped, std::string root)
        : fIsStopped(isStopped), fRoot(std::move(root)) {}
    virtual ~TWalk() = default;

    bool Folder(int dirFd, uint64_t device, const std::string& relative, int depth) {
        if (fIsStopped && fIsStopped()) {
            Result.End = TGitWalkEnd::gwStopped;
            return false;
        }
        std::vector<std::string> subfolders;
        fEnumerator.List(dirFd, TListingDetail::NamesAndTypes);
        for (const TDirectoryEntry& entry : fEnumerator.Entries())
            if (!Entry(dirFd, entry, relative, depth, subfolders))
                return false;
        for (const std::string& name : subfolders) {
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (depth + 1 > kMaximumGitWalkDepth)
                return Refuse(TooDeepText(Shown(path, {})));
            TUniqueFd child;
            if (OpenDirectoryAt(dirFd, name.c_str(), child) != ERROR_SUCCESS)
                continue; // gone or replaced meanwhile
            TFileStatus status;
            if (StatAt(child.Get(), "", status) != ERROR_SUCCESS)
                continue;
            if (status.Device != device || status.IsMountRoot)
                return Refuse(ElsewhereText(Shown(path, {})));
            if (!Folder(child.Get(), device, path, depth + 1))
                return false;
        }
        return true;
    }

    TGitWalkResult Result;

protected:
    // One entry of a folder: false ends the walk (with Refuse); a folder to
    // go into is added to `subfolders`.
    virtual bool Entry(int dirFd, const TDirectoryEntry& entry, const std::string& relative, int depth,
                       std::vector<std::string>& subfolders) = 0;
    virtual std::string TooDeepText(const std::string& path) const = 0;
    virtual std::string ElsewhereText(const std::string& path) const = 0;

    bool Refuse(std::string text) {
        Result.End = TGitWalkEnd::gwRefused;
        Result.Refusal = std::move(text);
        return false;
    }
    std::string Shown(const std::string& relative, std::string_view name) const {
        std::string path = fRoot;
        for (std::string_view part : {std::string_view(relative), name})
            if (!part.empty())
                path += (path.empty() ? "" : "/") + std::string(part);
        return path;
    }

private:
    const std::function<bool()>& fIsStopped;
    std::string fRoot;
    TDirectoryEnumerator fEnumerator;
};

class TGitDataWalk : public TWalk {
public:
    using TWalk::TWalk;

private:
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
    static std::string Text(const char* what, const std::string& path) {
        return fmt::format(
            "The repository's Git folder holds {} at \"{}\", where Git keeps only its own "
            "files. Brenhavel does not inspect such a repository: move it out of the Git folder, "
            "then review the repository again.",
            what, path);
    }
};

class TWorkTreeWalk : public TWalk {
public:
    using TWalk::TWalk;

private:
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
    static std::string NotRegularText(const std::string& path) {
        return fmt::format(
            "The repository holds \"{}\", which Git reads but which is not a regular file. "
            "Brenhavel does not inspect such a repository: make it a regular file, then review "
            "the repository again.",
            path);
    }
};

// Below .git/modules: a folder with a HEAD is a submodule's Git folder, any
// other leads to those whose names hold a "/".
class TModuleStoreWalk {
public:
    TModuleStoreWalk(const std::function<bool()>& isStopped, std::vector<std::string>& stores)
        : fIsStopped(isStopped), fStores(stores) {}

    bool Folder(int dirFd, const std::string& relative, int depth) {
        if (fIsStopped && fIsStopped()) {
            Result.End = TGitWalkEnd::gwStopped;
            return false;
        }
        TFileStatus head;
        if (!relative.empty() && StatAt(dirFd, "HEAD", head) == ERROR_SUCCESS && head.Kind == fkFile) {
            fStores.push_back(relative);
            return fStores.size() <= kMaximumGitModuleStores;
        }
        if (depth >= kMaximumGitWalkDepth)
            return true;
        std::vector<std::string> subfolders;
        TDirectoryEnumerator listing;
        listing.List(dirFd, TListingDetail::NamesAndTypes);
        for (const TDirectoryEntry& entry : listing.Entries()) {
            bool special = false;
            if (KindOf(dirFd, entry, special) == fkDirectory)
                subfolders.emplace_back(entry.Name);
        }
        std::sort(subfolders.begin(), subfolders.end());
        for (const std::string& name : subfolders) {
            TUniqueFd child;
            if (OpenDirectoryAt(dirFd, name.c_str(), child) != ERROR_SUCCESS)
                continue;
            if (!Folder(child.Get(), relative.empty() ? name : relative + "/" + name, depth + 1))
                return false;
        }
        return true;
    }

    TGitWalkResult Result;

private:
    const std::function<bool()>& fIsStopped;
    std::vector<std::string>& fStores;
};

uint64_t DeviceOf(int dirFd) {
    TFileStatus status;
    return StatAt(dirFd, "", status) == ERROR_SUCCESS ? status.Device : 0;
}

} // namespace

TGitWalkResult CheckGitDataFolder(int dirFd, const std::string& name,
                                  const std::function<bool()>& isStopped) {
    TGitDataWalk walk(isStopped, name);
    walk.Folder(dirFd, DeviceOf(dirFd), {}, 0);
    return walk.Result;
}

TGitWalkResult CheckGitWorkTree(int dirFd, const std::function<bool()>& isStopped) {
    TWorkTreeWalk walk(isStopped, {});
    walk.Folder(dirFd, DeviceOf(dirFd), {}, 0);
    return walk.Result;
}

TGitWalkResult FindGitModuleStores(int dirFd, const std::function<bool()>& isStopped,
                                   std::vector<std::string>& stores) {
    stores.clear();
    TUniqueFd modules;
    if (OpenDirectoryAt(dirFd, "modules", modules) != ERROR_SUCCESS)
        return {};
    TModuleStoreWalk walk(isStopped, stores);
    walk.Folder(modules.Get(), {}, 0);
    return walk.Result;
}

} // namespace bh
