#include "platform/raw_device.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bh {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                char c = field[i + k];
                if (c < '0' || c > '7') {
                    octal = false;
                    break;
                }
                value = value * 8 + (c - '0');
            }
            if (octal) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool IsPathBelow(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

DWORD ResolveVolumeDevice(const std::string& path, TVolumeDevice& out) {
    if (path.empty() || path[0] != '/')
        return ERROR_INVALID_NAME;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return LastWin32Error();
    if (!S_ISDIR(st.st_mode)) {
        out = {path, path};
        return ERROR_SUCCESS;
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return LastWin32Error();
    std::string folder = resolved;

    std::ifstream mountInfo("/proc/self/mountinfo");
    if (!mountInfo)
        return ERROR_NOT_SUPPORTED;
    const std::string deviceNumber =
        std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::string line;
    TVolumeDevice best;
    while (std::getline(mountInfo, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, number, root, mountPoint;
        fields >> id >> parent >> number >> root >> mountPoint;
        if (number != deviceNumber)
            continue;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        mountPoint = UnescapeMountField(mountPoint);
        source = UnescapeMountField(source);
        if (!IsPathBelow(folder, mountPoint) || mountPoint.size() < best.MountPoint.size())
            continue;
        struct stat sourceStat {};
        if (source.empty() || source[0] != '/' || ::stat(source.c_str(), &sourceStat) != 0 ||
            !S_ISBLK(sourceStat.st_mode))
            continue;
        best = {mountPoint, source};
    }
    if (best.DevicePath.empty())
        return ERROR_NOT_SUPPORTED;
    out = best;
    return ERROR_SUCCESS;
}

DWORD TRawDeviceFile::Open(const std::string& path) {
    fLength = 0;
    fFd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fFd)
        return LastWin32Error();
    struct stat st {};
    if (::fstat(fFd.Get(), &st) == 0) {
        if (S_ISBLK(st.st_mode)) {
            uint64_t bytes = 0;
            if (::ioctl(fFd.Get(), BLKGETSIZE64, &bytes) == 0)
                fLength = bytes;
        } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
            fLength = static_cast<uint64_t>(st.st_size);
        }
    }
    return ERROR_SUCCESS;
}

DWORD TRawDeviceFile::ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t& received) const {
    received = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (received < count) {
        ssize_t n =
            ::pread(fFd.Get(), bytes + received, count - received, static_cast<off_t>(offset + received));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastWin32Error();
        }
        if (n == 0)
            break;
        received += static_cast<uint32_t>(n);
    }
    return ERROR_SUCCESS;
}

} // namespace bh
