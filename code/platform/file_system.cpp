/*
 * Helpers for paths and whole files: existence tests, folder creation, reading, atomic
 * replacement, locked appending and the splitting of path strings. The splitting functions work on
 * the text alone and do not touch the disk, and the folder creators use them to climb to an
 * existing ancestor. Failure comes back in the result, as false, -1, an empty value or a Win32
 * code, and where a function takes an error pointer, that pointer may be null.
 */
#include "platform/file_system.h"

#include "platform/blocking_check.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

namespace {
// Resumes after partial writes. A write that returns 0 counts as failure although it sets no
// errno, and empty input succeeds without a system call.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    CheckMayBlock("stat");
    // stat follows links, so a dangling symbolic link does not exist here, while a FIFO or device
    // does.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    CheckMayBlock("stat");
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The mode goes to folders created here, less the umask; existing ones keep theirs.
bool ForceDirectoriesWithMode(const std::string& path, mode_t mode) {
    if (path.empty())
        return false;
    if (DirectoryExists(path))
        return true;
    std::string parent = ExtractFileDir(path);
    // The parent of "/" is "/" again, which ends the recursion, and a bare relative name has an
    // empty parent. The result is ignored because the mkdir below fails anyway when the parent is
    // missing.
    if (!parent.empty() && parent != path)
        ForceDirectoriesWithMode(parent, mode);
    CheckMayBlock("mkdir");
    // The second test turns a mkdir that lost to another process making the same folder into
    // success.
    return ::mkdir(path.c_str(), mode) == 0 || DirectoryExists(path);
}

// Group and other lose their permissions on a file of the user's.
void MakePrivate(int fd) {
    struct stat st {};
    // 0644 becomes 0600. A file of another user, or one already private, is left alone.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 07700);
}

} // namespace

bool ForceDirectories(const std::string& path) {
    return ForceDirectoriesWithMode(path, 0755);
}

// Unlike ForceDirectories, stops at the first ancestor that cannot be made and passes that failure
// up.
DWORD ForceDirectoriesError(const std::string& path) {
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    if (DirectoryExists(path))
        return ERROR_SUCCESS;
    const std::string parent = ExtractFileDir(path);
    if (!parent.empty() && parent != path)
        if (const DWORD error = ForceDirectoriesError(parent); error != ERROR_SUCCESS)
            return error;
    CheckMayBlock("mkdir");
    if (::mkdir(path.c_str(), 0755) == 0 || DirectoryExists(path))
        return ERROR_SUCCESS;
    return Win32ErrorFromErrno(errno, true);
}

bool ForcePrivateDirectories(const std::string& path) {
    return ForceDirectoriesWithMode(path, 0700);
}

bool EnsurePrivateFile(const std::string& path) {
    CheckMayBlock("open");
    // Without O_TRUNC an existing file keeps its content. The 0600 applies only on creation, so a
    // file that was already there needs MakePrivate.
    TUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return false;
    MakePrivate(fd.Get());
    return true;
}

int64_t GetFileSizeFromPath(const std::string& path) {
    struct stat st {};
    CheckMayBlock("lstat");
    // A folder gives -1 just like a missing entry. As lstat does not follow links, a symbolic link
    // gives the length of its target text.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return st.st_size;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    CheckMayBlock("stat");
    // Device and inode together identify a file, so hard links and symbolic links to one file
    // compare equal. If either path cannot be looked at, the answer is false.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string GetModuleFileName() {
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long target without telling, so a completely filled buffer may be incomplete
    // and is refused.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return {};
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

std::optional<std::string> ReadSymbolicLinkText(const std::string& path) {
    std::string buffer(4096, '\0');
    CheckMayBlock("readlink");
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink also fails on an entry that is no symbolic link, which gives nullopt too.
    if (n < 0 || static_cast<size_t>(n) >= buffer.size())
        return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

namespace {

std::optional<std::string> ReadWholeFile(const std::string& path, DWORD* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = LastWin32Error();
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    // Reads until read returns 0 and does not trust a size, because files under /proc commonly
    // report 0.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Taken before close, which could change errno.
            if (error)
                *error = LastWin32Error();
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

} // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, DWORD* error) {
    CheckMayBlock("open");
    return ReadWholeFile(path, error);
}

// Differs from ReadFileBytes only in leaving out the CheckMayBlock call.
std::optional<std::string> ReadKernelFileBytes(const std::string& path, DWORD* error) {
    return ReadWholeFile(path, error);
}

std::optional<std::string> ReadRegularFileHead(const std::string& path, size_t maxBytes, bool& truncated,
                                               DWORD* error) {
    truncated = false;
    auto fail = [error](DWORD code) -> std::optional<std::string> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    CheckMayBlock("open");
    TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // With O_NOFOLLOW a symbolic link as the last component fails with ELOOP.
    if (!fd)
        return fail(errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : LastWin32Error());
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return fail(LastWin32Error());
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(LastWin32Error());
        }
        if (n == 0)
            break;
        // Cannot wrap, since out never grows beyond maxBytes. With a limit of 100000, a full first
        // chunk of 65536 leaves room for 34464, and a second full chunk is cut to that. A file of
        // exactly maxBytes reaches the end of the file with truncated still false.
        size_t room = maxBytes - out.size();
        if (static_cast<size_t>(n) > room) {
            out.append(buffer, room);
            truncated = true;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

DWORD WriteFileBytesAtomic(const std::string& path, const std::string& bytes) {
    // Next to the target, so that rename stays within one file system and replaces it in one step;
    // the process ID keeps two processes from sharing a temporary file.
    std::string temp = path + ".tmp-" + std::to_string(::getpid());
    CheckMayBlock("open");
    TUniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        return LastWin32Error();
    DWORD error = ERROR_SUCCESS;
    // The order matters: the data is synced and the file closed before rename gives it the real
    // name, and the first failure skips the rest. Release hands the descriptor over so that fd
    // does not close it a second time.
    if (!WriteAll(fd.Get(), bytes)) {
        error = LastWin32Error();
        // Covers a write that returned 0 and so left no error code.
        if (error == ERROR_SUCCESS)
            error = ERROR_WRITE_FAULT;
    } else if (::fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0 ||
               ::rename(temp.c_str(), path.c_str()) != 0) {
        error = LastWin32Error();
    }
    if (error != ERROR_SUCCESS)
        ::unlink(temp.c_str());
    return error;
}

bool AppendToFileExclusive(const std::string& path, const std::string& bytes,
                           const std::string& prefixWhenCreated) {
    bool created = false;
    CheckMayBlock("open");
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        // O_EXCL proves that this call made the file, so the prefix is written by its creator
        // alone. If another process creates it between the two opens, this one fails and the
        // result is false.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        created = fd >= 0;
    }
    if (fd < 0)
        return false;
    if (!created)
        MakePrivate(fd);
    // Does not wait: while another open description holds the lock, nothing is written and the
    // result is false.
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (ok && created)
        ok = WriteAll(fd, prefixWhenCreated);
    if (ok)
        ok = WriteAll(fd, bytes);
    ::close(fd);
    return ok;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives the empty string.
std::string ExtractFileDir(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string ExtractFileName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension. Here
    // ".profile" is all extension and "a." gives ".".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return std::string(path.substr(dot));
}

std::string ExtractTypeExtension(std::string_view path) {
    return std::string(TypeExtensionIn(path));
}

// The result points into the caller's text and must not outlive it; ExtractTypeExtension returns a
// copy instead.
std::string_view TypeExtensionIn(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // Needs something on both sides of the dot: "a." and ".profile" give nothing, "x.tar.gz" gives
    // ".gz".
    if (path.size() - dot <= 1 || dot == nameStart)
        return {};
    return path.substr(dot);
}

std::string NormalizePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    // The size test keeps the root: "//a///b/" becomes "/a/b", but "//" stays "/". Components "."
    // and ".." are not resolved.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace bh
