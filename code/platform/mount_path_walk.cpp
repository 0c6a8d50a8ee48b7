/*
 * Resolves a path name by name without touching a mount other than the one the caller is serving.
 * BeginMountPathWalk splits the path into Left; WalkOnMount moves names from there to Resolved and
 * returns another mount point when the walk has to go on elsewhere. The state lives in the
 * TMountPathWalk, so the next call picks up where the last one stopped. NextMountOfWalk decides
 * from the mount table alone, before a name is looked at.
 */
#include "platform/mount_path_walk.h"

#include "platform/blocking_check.h"
#include "platform/directory_path.h"
#include "platform/known_folders.h"

#include <sys/stat.h>
#include <unistd.h>

namespace bh {

namespace {

// As the kernel: more links than this on one path is a loop.
constexpr int32_t kMaxLinks = 40;

// Empty names are dropped, so "/a//b/" gives "a" and "b".
std::deque<std::string> NamesOf(const std::string& path) {
    std::deque<std::string> names;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        if (end > pos)
            names.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return names;
}

std::string Child(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The parent of "/a" and of "/" is "/", so ".." cannot climb above the root.
std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string MountPointOf(const std::vector<TMountEntry>& mounts, const std::string& path) {
    const TMountEntry* mount = FindMountOf(mounts, path);
    return mount ? mount->MountPoint : std::string();
}

// The names not there stay as written, ".." taken by name.
void KeepAsWritten(TMountPathWalk& walk) {
    for (const std::string& name : walk.Left)
        if (name == "..")
            walk.Resolved = Parent(walk.Resolved);
        else if (name != ".")
            walk.Resolved = Child(walk.Resolved, name);
    walk.Left.clear();
}

std::optional<std::string> ReadLink(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        CheckMayBlock("readlink");
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return std::nullopt;
        // readlink cuts a long target without telling, so a full buffer may hold only part of it:
        // the size doubles, 256 to 512 and so on, until there is room to spare.
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace

TMountPathWalk BeginMountPathWalk(const std::string& path) {
    TMountPathWalk walk;
    walk.Left = NamesOf(MakePathAbsolute(path));
    return walk;
}

std::string NextMountOfWalk(const TMountPathWalk& walk, const std::vector<TMountEntry>& mounts) {
    std::string resolved = walk.Resolved;
    // Plays leading "." and ".." on a copy until a real name comes: from "/mnt/nas" with "..", "b"
    // left, the answer is the mount of "/mnt/b".
    for (const std::string& name : walk.Left) {
        if (name == ".")
            continue;
        if (name != "..")
            return MountPointOf(mounts, Child(resolved, name));
        resolved = Parent(resolved);
    }
    return MountPointOf(mounts, resolved);
}

std::optional<std::string> WalkOnMount(TMountPathWalk& walk, const std::string& mountPoint,
                                       const std::vector<TMountEntry>& mounts) {
    while (!walk.Left.empty()) {
        // Asked before lstat, since the lstat itself could hang on a mount that does not answer.
        const std::string next = NextMountOfWalk(walk, mounts);
        if (next != mountPoint)
            return next;
        std::string name = std::move(walk.Left.front());
        walk.Left.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            walk.Resolved = Parent(walk.Resolved);
            continue;
        }
        const std::string path = Child(walk.Resolved, name);
        struct stat status {};
        CheckMayBlock("lstat");
        if (::lstat(path.c_str(), &status) != 0) {
            // The name goes back first, so that KeepAsWritten appends it with the rest.
            walk.Left.push_front(std::move(name));
            KeepAsWritten(walk);
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            walk.Resolved = path;
            continue;
        }
        const std::optional<std::string> target = ReadLink(path);
        // Links is kept in the walk, so a loop that crosses mounts is counted too; the 41st link
        // ends the resolving.
        if (!target || target->empty() || ++walk.Links > kMaxLinks) {
            walk.Left.push_front(std::move(name));
            KeepAsWritten(walk);
            break;
        }
        // Resolved is still the folder holding the link, as a relative target needs: "/a/l"
        // pointing to "../b" leads to "/b".
        if (target->front() == '/')
            walk.Resolved = "/";
        std::deque<std::string> names = NamesOf(*target);
        // The target's names go before those that followed the link in the path.
        walk.Left.insert(walk.Left.begin(), names.begin(), names.end());
    }
    // The last step can leave this mount with no name left, as a link to "/" does, so the final
    // path is checked as well.
    const std::string holding = MountPointOf(mounts, walk.Resolved);
    if (holding != mountPoint)
        return holding;
    return std::nullopt;
}

std::string NamedAsWritten(const std::string& path, const std::string& walked, const std::string& asWritten) {
    if (walked == asWritten || path.compare(0, walked.size(), walked) != 0)
        return path;
    std::string_view rest = std::string_view(path).substr(walked.size());
    // A sibling whose name only begins alike.
    if (!rest.empty() && walked.back() != '/' && rest.front() != '/')
        return path;
    // Without its leading slashes the rest is relative: for walked "/data/x", the path "/data/x/f"
    // leaves "f" to join.
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    return rest.empty() ? asWritten : JoinPath(asWritten, std::string(rest));
}

} // namespace bh
