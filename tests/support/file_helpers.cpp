/*
 * Wraps the system calls with which tests make, change and inspect file-system entries. Most
 * helpers act on the entry itself and not on a link's target, and those whose failure would
 * mislead a test throw. Two of them repeat their work until the kernel's clock has visibly moved
 * on.
 */
#include "support/file_helpers.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh::test {

namespace {

// The birth time in nanoseconds of a file made now in the temporary folder;
// 0 where the file system keeps none.
int64_t BirthTimeOfANewFile() {
    const std::string probe =
        (std::filesystem::temp_directory_path() / ("birth-time-probe-" + std::to_string(::getpid())))
            .string();
    // O_EXCL makes sure that the file is new, as an existing one would report an old birth time.
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make " + probe);
    struct statx status {};
    const int result = ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &status);
    ::close(fd);
    ::unlink(probe.c_str());
    if (result != 0)
        throw std::runtime_error("statx failed: " + probe);
    // The call can succeed without a birth time; only the mask tells whether the field was filled
    // in.
    if ((status.stx_mask & STATX_BTIME) == 0)
        return 0;
    return static_cast<int64_t>(status.stx_btime.tv_sec) * 1'000'000'000 + status.stx_btime.tv_nsec;
}

} // namespace

namespace fs = std::filesystem;

bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void MakeSymlink(const std::string& target, const std::string& linkPath) {
    if (::symlink(target.c_str(), linkPath.c_str()) != 0)
        throw std::runtime_error("symlink failed: " + linkPath);
}

void GiveTree(const std::string& path, unsigned uid) {
    ::lchown(path.c_str(), uid, uid);
    struct stat st {};
    // A link to a folder stops here too, and the iterator below does not enter linked folders, so
    // nothing outside the tree changes owner.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        ::lchown(entry.path().c_str(), uid, uid);
}

void SetModified(const std::string& path, int64_t unixSeconds) {
    // The first element is the access time, which UTIME_OMIT leaves as it is.
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed: " + path);
}

void SetMode(const std::string& path, unsigned mode) {
    ::chmod(path.c_str(), mode);
}

void RewriteKeepingSizeAndTimes(const std::string& path) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0)
        throw std::runtime_error("no entry at " + path);
    struct stat after = before;
    // The change time cannot be set by a program, only moved on by a change. A rewrite within the
    // same clock tick leaves it equal, so the loop writes again until it differs.
    while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << std::string(static_cast<size_t>(before.st_size), 'r');
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::lstat(path.c_str(), &after) != 0)
            throw std::runtime_error("cannot rewrite " + path);
    }
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky; a missing entry gives
    // 0.
    return st.st_mode & 07777;
}

uint64_t InodeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat failed: " + path);
    return st.st_ino;
}

int64_t AllocatedOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat failed: " + path);
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes.
    return static_cast<int64_t>(st.st_blocks) * 512;
}

void WaitForALaterBirthTime() {
    // Compared in whole milliseconds, as the program keeps file times.
    constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;
    const int64_t first = BirthTimeOfANewFile() / kNanosecondsPerMillisecond;
    if (first == 0)
        return;
    // Each turn makes a new file. If the first was born in millisecond 1000, the loop ends with
    // one born in 1001 or later.
    while (BirthTimeOfANewFile() / kNanosecondsPerMillisecond <= first)
        std::this_thread::yield();
}

} // namespace bh::test
