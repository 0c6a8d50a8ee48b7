#include "cleanup/git_tree_checks.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/unique_fd.h"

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

class TWalk {
public:
    TWalk(const std::function<bool()>& isStopped, std::string root)
        : fIsStopped(isStopped), fRoot(std::move(root)) {}

    TGitWalkResult Result;

protected:
    bool Stopped() {
        if (fIsStopped && fIsStopped()) {
            Result.End = TGitWalkEnd::gwStopped;
            return true;
        }
        return false;
    }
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

    // Opens the subfolder, which must lie on the folder's file system.
    bool OpenSubfolder(int dirFd, std::string_view name, uint64_t device, TUniqueFd& child, bool& elsewhere) {
        elsewhere = false;
        if (OpenDirectoryAt(dirFd, std::string(name).c_str(), child) != ERROR_SUCCESS)
            return false; // gone or replaced meanwhile
        TFileStatus status;
        if (StatAt(child.Get(), "", status) != ERROR_SUCCESS)
            return false;
        elsewhere = status.Device != device || status.IsMountRoot;
        return true;
    }

    const std::function<bool()>& fIsStopped;
    std::string fRoot;
    TDirectoryEnumerator fEnumerator;
};

class TGitDataWalk : public TWalk {
public:
    using TWalk::TWalk;

    bool Folder(int dirFd, uint64_t device, const std::string& relative, int depth) {
        if (Stopped())
            return false;
        std::vector<std::string> subfolders;
        fEnumerator.List(dirFd, TListingDetail::NamesAndTypes);
        for (const TDirectoryEntry& entry : fEnumerator.Entries()) {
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
        }
        for (const std::string& name : subfolders) {
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (depth + 1 > kMaximumGitWalkDepth)
                return Refuse(Text("folders nested too deep", Shown(path, {})));
            TUniqueFd child;
            bool elsewhere = false;
            if (!OpenSubfolder(dirFd, name, device, child, elsewhere))
                continue;
            if (elsewhere)
                return Refuse(Text("another file system", Shown(path, {})));
            if (!Folder(child.Get(), device, path, depth + 1))
                return false;
        }
        return true;
    }

private:
    static std::string Text(const char* what, const std::string& path) {
        return fmt::format("The repository's Git folder holds {} at \"{}\", where Git keeps only its own "
                           "files. Brenhavel does not inspect such a repository.",
                           what, path);
    }
};

class TWorkTreeWalk : public TWalk {
public:
    using TWalk::TWalk;

    bool Folder(int dirFd, uint64_t device, const std::string& relative, int depth) {
        if (Stopped())
            return false;
        std::vector<std::string> subfolders;
        fEnumerator.List(dirFd, TListingDetail::NamesAndTypes);
        for (const TDirectoryEntry& entry : fEnumerator.Entries()) {
            // Git reads nothing inside a Git folder, its own or a nested repository's.
            if (entry.Name == ".git")
                continue;
            bool special = false;
            const TFileKind kind = KindOf(dirFd, entry, special);
            if (kind == fkDirectory) {
                subfolders.emplace_back(entry.Name);
                continue;
            }
            // Git opens these by name, but no symbolic link among them.
            if ((entry.Name == ".gitignore" || entry.Name == ".gitattributes") && special)
                return Refuse(Text(Shown(relative, entry.Name)));
            // The top-level .gitmodules Git reads through a link too.
            if (depth == 0 && entry.Name == ".gitmodules" && (special || kind == fkSymbolicLink))
                return Refuse(Text(Shown(relative, entry.Name)));
        }
        for (const std::string& name : subfolders) {
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (depth + 1 > kMaximumGitWalkDepth)
                return Refuse(fmt::format("The repository's folders nest more than {} levels deep (\"{}\"). "
                                          "Brenhavel does not inspect such a repository.",
                                          kMaximumGitWalkDepth, path));
            TUniqueFd child;
            bool elsewhere = false;
            if (!OpenSubfolder(dirFd, name, device, child, elsewhere))
                continue;
            if (elsewhere)
                return Refuse(fmt::format("Another file system is mounted inside the repository, at \"{}\". "
                                          "Brenhavel does not inspect such a repository.",
                                          path));
            if (!Folder(child.Get(), device, path, depth + 1))
                return false;
        }
        return true;
    }

private:
    static std::string Text(const std::string& path) {
        return fmt::format("The repository holds \"{}\", which Git reads but which is not a regular file. "
                           "Brenhavel does not inspect such a repository.",
                           path);
    }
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

} // namespace bh
