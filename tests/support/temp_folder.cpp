#include "support/temp_folder.h"

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace bh::test {

namespace fs = std::filesystem;

namespace {

std::string MakeFolderBelowTemp(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The mount a folder entry lies on, or 0 when it cannot be told.
uint64_t MountOf(int dir, const char* name) {
    struct statx entry {};
    if (::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH, STATX_MNT_ID, &entry) != 0 ||
        !(entry.stx_mask & STATX_MNT_ID))
        return 0;
    return entry.stx_mnt_id;
}

// Empties the folder open as `dir` (and closes it), one level at a time
// through descriptors, so chains deeper than a path can name go too. What is
// mounted below it, also a bind mount a killed test left behind, is neither
// emptied nor removed.
void EmptyFolder(int dir, uint64_t mount) {
    DIR* stream = ::fdopendir(dir);
    if (!stream) {
        ::close(dir);
        return;
    }
    const int fd = ::dirfd(stream);
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode)) {
            ::unlinkat(fd, entry->d_name, 0);
            continue;
        }
        if (MountOf(fd, entry->d_name) != mount)
            continue;
        // Restore permissions that a test took away, so everything can go.
        ::fchmodat(fd, entry->d_name, 0755, 0);
        const int child = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            EmptyFolder(child, mount);
        ::unlinkat(fd, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(stream);
}

void RemoveFolderTree(const std::string& path) {
    ::chmod(path.c_str(), 0755);
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    EmptyFolder(dir, MountOf(dir, ""));
    ::rmdir(path.c_str());
}

// Every temporary folder of a test program, and of the programs it starts
// (they inherit TMPDIR), lies in one folder of the program's own that goes
// when the program ends. So a child its test killed, or a test that ended
// without its tear-down, leaves nothing in the machine's temporary folder.
class ProgramTempFolder {
public:
    ProgramTempFolder() : fOwner(::getpid()), fPath(MakeFolderBelowTemp("bh-run-")) {
        // Open to all like /tmp, as children that run as another user make their folders here too.
        ::chmod(fPath.c_str(), 01777);
        ::setenv("TMPDIR", fPath.c_str(), 1);
    }
    ~ProgramTempFolder() {
        // A forked child that exits must not take its parent's folder.
        if (::getpid() == fOwner)
            RemoveFolderTree(fPath);
    }
    ProgramTempFolder(const ProgramTempFolder&) = delete;
    ProgramTempFolder& operator=(const ProgramTempFolder&) = delete;

private:
    pid_t fOwner;
    std::string fPath;
};

const ProgramTempFolder gProgramTempFolder;

} // namespace

TempFolder::TempFolder() : fPath(MakeFolderBelowTemp("bh-test-")) {}

TempFolder::~TempFolder() {
    RemoveFolderTree(fPath);
}

std::string TempFolder::WriteFile(const std::string& relative, const std::string& bytes) const {
    fs::path p = fs::path(fPath) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    return p.string();
}

std::string TempFolder::MakeFolder(const std::string& relative) const {
    fs::path p = fs::path(fPath) / relative;
    fs::create_directories(p);
    return p.string();
}

std::string TempFolder::MakePrivateFolder(const std::string& relative) const {
    const std::string path = MakeFolder(relative);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    return path;
}

} // namespace bh::test
