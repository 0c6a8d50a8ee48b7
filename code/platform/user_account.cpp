/*
 * Looks up users and groups in the system databases and judges access to files by their permission
 * bits. Lookups by uid share one helper that owns the buffer behind the returned strings, so
 * callers copy what they want inside the callback. Group membership joins two sources, the names
 * listed in the group entry and the users who have the group as their primary one. Access checks
 * choose a single class of bits for each object, owner before group before others, and let uid 0
 * pass once the object is found.
 */
#include "platform/user_account.h"

#include "platform/blocking_check.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bh {

namespace {

// Runs `take` on the password entry of uid; false when there is none.
template <typename TTake> bool WithPasswordEntry(uint32_t uid, TTake take) {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 when there is no fixed limit, so the size is only a first guess that
    // the loop below corrects.
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    struct passwd entry {};
    struct passwd* found = nullptr;
    for (;;) {
        int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // The size is tested before it is doubled: from 4096 the buffer grows up to 1 MiB, and
        // ERANGE at that size counts as a failure.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user who does not exist gives rc 0 with a null `found`, so both must be tested.
        if (rc != 0 || !found)
            return false;
        // The strings of the entry point into `buffer`, which dies on return; `take` has to copy
        // them.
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
    // "/home/ann//" becomes "/home/ann", while "/" itself stays.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

uint32_t GetPrimaryGroupOfId(uint32_t uid) {
    uint32_t gid = 0;
    WithPasswordEntry(uid, [&](const struct passwd& pw) { gid = pw.pw_gid; });
    return gid;
}

// The last UID_MIN line wins, even when it is malformed: "UID_MIN 500" followed by "UID_MIN abc"
// gives 1000, not 500.
uint32_t ParseLoginDefsUidMin(std::string_view text) {
    constexpr uint32_t kDefault = 1000;
    uint32_t uidMin = kDefault;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline must empty the text; npos + 1 would wrap to 0 and the loop
        // would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#')
            continue;
        line.remove_prefix(start);
        const size_t keyEnd = line.find_first_of(" \t");
        if (keyEnd == std::string_view::npos || line.substr(0, keyEnd) != "UID_MIN")
            continue;
        std::string_view value = line.substr(keyEnd);
        // With nothing but blanks after the key the search gives npos; min turns that into an
        // empty value, which fails to parse and selects the default.
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
        value = value.substr(0, value.find_first_of(" \t\r"));
        uint32_t parsed = 0;
        const auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        // The whole value must be a number that fits 32 bits. "0x1F4" parses as 0 but stops at the
        // "x", so it gives 1000.
        uidMin = error == std::errc() && ptr == value.data() + value.size() ? parsed : kDefault;
    }
    return uidMin;
}

uint32_t GetUidMin() {
    return ParseLoginDefsUidMin(ReadFileBytes("/etc/login.defs").value_or(""));
}

namespace {

// The ids of the users named, in a buffer grown as the database needs.
std::vector<uint32_t> MemberIdsOfGroup(uint32_t gid, bool& known) {
    std::vector<uint32_t> ids;
    long hint = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    struct group entry {};
    struct group* found = nullptr;
    int rc;
    while ((rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 24))
        buffer.resize(buffer.size() * 2);
    // A group that does not exist still counts as known, with no members; only a failed lookup
    // leaves `known` false.
    known = rc == 0;
    if (rc != 0 || !found)
        return ids;
    for (char** member = found->gr_mem; member && *member; ++member) {
        long passwordHint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> passwordBuffer(passwordHint > 0 ? static_cast<size_t>(passwordHint) : 4096);
        struct passwd user {};
        struct passwd* userFound = nullptr;
        // A name that cannot be looked up is kept under an id of its own, so that
        // GroupHasMembersBesides still counts it as somebody else.
        if (::getpwnam_r(*member, &user, passwordBuffer.data(), passwordBuffer.size(), &userFound) == 0 &&
            userFound)
            ids.push_back(user.pw_uid);
        else
            ids.push_back(UINT32_MAX); // someone the password database does not know
    }
    return ids;
}

// The password database is walked with one cursor for the whole process.
std::mutex gPasswordWalk;

bool HasOtherPrimaryMember(uint32_t gid, uint32_t uid) {
    std::lock_guard lock(gPasswordWalk);
    ::setpwent();
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    bool other = false;
    while (!other && ::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found)
        other = found->pw_gid == gid && found->pw_uid != uid;
    ::endpwent();
    return other;
}

// The permission bits of the status that apply to the user.
uint32_t BitsFor(const struct stat& st, const TProcessIdentity& user) {
    // The classes exclude each other: with mode 0077 the owner gets 0, although everyone else gets
    // 7.
    if (st.st_uid == user.Uid)
        return (st.st_mode >> 6) & 7;
    bool inGroup = st.st_gid == user.Gid;
    for (uint32_t group : user.Groups)
        inGroup = inGroup || st.st_gid == group;
    return inGroup ? (st.st_mode >> 3) & 7 : st.st_mode & 7;
}

} // namespace

bool GroupHasMembersBesides(uint32_t gid, uint32_t uid) {
    bool known = false;
    const std::vector<uint32_t> members = MemberIdsOfGroup(gid, known);
    if (!known)
        return true;
    // The listed names are tried first, as they may spare the walk through the whole password
    // database.
    for (uint32_t member : members)
        if (member != uid)
            return true;
    return HasOtherPrimaryMember(gid, uid);
}

bool MayUserRead(const std::string& path, const TProcessIdentity& user) {
    CheckMayBlock("realpath");
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        return false;
    // Tested after realpath, so a path that cannot be resolved is refused to root as well.
    if (user.Uid == 0)
        return true;
    const std::string resolved = real.get();
    struct stat st {};
    // For "/srv/data/a.txt" this tests the search bit of "/srv" and "/srv/data"; starting at 1
    // skips the leading slash, whose prefix would be empty, and "/" gets its own test below.
    for (size_t slash = resolved.find('/', 1); slash != std::string::npos;
         slash = resolved.find('/', slash + 1))
        if (::stat(resolved.substr(0, slash).c_str(), &st) != 0 || (BitsFor(st, user) & 1) == 0)
            return false;
    if (::stat("/", &st) != 0 || (BitsFor(st, user) & 1) == 0)
        return false;
    return ::stat(resolved.c_str(), &st) == 0 && (BitsFor(st, user) & 4) != 0;
}

namespace {

// The status of `name` in the folder (of the folder itself for ""), without following a link.
DWORD StatOwnership(int dirFd, const char* name, struct stat& st) {
    // Without AT_EMPTY_PATH an empty name would fail instead of meaning dirFd itself.
    int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
    CheckMayBlock("fstatat");
    return ::fstatat(dirFd, name, &st, flags) == 0 ? ERROR_SUCCESS : LastWin32Error();
}

} // namespace

DWORD GetOwnerIdAt(int dirFd, const char* name, uint32_t& uid) {
    struct stat st {};
    const DWORD error = StatOwnership(dirFd, name, st);
    // On failure the caller's `uid` keeps its old value.
    if (error == ERROR_SUCCESS)
        uid = st.st_uid;
    return error;
}

DWORD GetGroupIdAt(int dirFd, const char* name, uint32_t& gid) {
    struct stat st {};
    const DWORD error = StatOwnership(dirFd, name, st);
    if (error == ERROR_SUCCESS)
        gid = st.st_gid;
    return error;
}

bool MayUserAccessAt(int dirFd, const char* name, const TProcessIdentity& user, uint32_t access) {
    struct stat st {};
    if (StatOwnership(dirFd, name, st) != ERROR_SUCCESS)
        return false;
    // Each requested bit must be present: access 6 against bits 4 leaves 4, which is not 6, so it
    // is refused.
    return user.Uid == 0 || (BitsFor(st, user) & access) == access;
}

} // namespace bh
