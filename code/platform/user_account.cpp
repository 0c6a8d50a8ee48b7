#include "platform/user_account.h"

#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bh {

namespace {

// Runs `take` on the password entry of uid; false when there is none.
template <typename TTake> bool WithPasswordEntry(uint32_t uid, TTake take) {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    struct passwd entry {};
    struct passwd* found = nullptr;
    for (;;) {
        int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found)
            return false;
        take(*found);
        return true;
    }
}

} // namespace

uint32_t GetCurrentUserId() {
    return static_cast<uint32_t>(::getuid());
}

std::string GetUserNameOfId(uint32_t uid) {
    std::string name;
    WithPasswordEntry(uid, [&](const struct passwd& pw) { name = pw.pw_name ? pw.pw_name : ""; });
    return name;
}

std::string GetHomeFolderOfId(uint32_t uid) {
    std::string home;
    WithPasswordEntry(uid, [&](const struct passwd& pw) { home = pw.pw_dir ? pw.pw_dir : ""; });
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

uint32_t GetPrimaryGroupOfId(uint32_t uid) {
    uint32_t gid = 0;
    WithPasswordEntry(uid, [&](const struct passwd& pw) { gid = pw.pw_gid; });
    return gid;
}

uint32_t ParseLoginDefsUidMin(std::string_view text) {
    constexpr uint32_t kDefault = 1000;
    uint32_t uidMin = kDefault;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#')
            continue;
        line.remove_prefix(start);
        const size_t keyEnd = line.find_first_of(" \t");
        if (keyEnd == std::string_view::npos || line.substr(0, keyEnd) != "UID_MIN")
            continue;
        std::string_view value = line.substr(keyEnd);
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
        value = value.substr(0, value.find_first_of(" \t\r"));
        uint32_t parsed = 0;
        const auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        uidMin = error == std::errc() && ptr == value.data() + value.size() ? parsed : kDefault;
    }
    return uidMin;
}

uint32_t GetUidMin() {
    return ParseLoginDefsUidMin(ReadFileBytes("/etc/login.defs").value_or(""));
}

DWORD GetOwnerIdAt(int dirFd, const char* name, uint32_t& uid) {
    struct stat st {};
    int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::fstatat(dirFd, name, &st, flags) != 0)
        return LastWin32Error();
    uid = st.st_uid;
    return ERROR_SUCCESS;
}

} // namespace bh
