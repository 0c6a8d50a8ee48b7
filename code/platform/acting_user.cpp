/*
 * Decides whose account the program works for. Only a process with root's effective id looks at
 * PKEXEC_UID and then SUDO_UID; the first that yields a usable account wins, and otherwise the
 * process's own real ids and folders are used.
 */
#include "platform/acting_user.h"

#include "platform/known_folders.h"
#include "platform/user_account.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace bh {

namespace {

// A user id other than root's from a variable of decimal digits.
bool ReadInvokingUid(const char* variable, uint32_t& uid) {
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return false;
    const char* end = value + std::strlen(value);
    // Digits alone pass: "1000x" stops before the end and "4294967296" overflows 32 bits, so both
    // are refused.
    auto [rest, error] = std::from_chars(value, end, uid);
    return error == std::errc() && rest == end && uid != 0;
}

// The user's groups from the group database, the primary one among them.
std::vector<uint32_t> GroupsOf(const std::string& name, uint32_t gid) {
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) {
        // Too small: count now holds the number there are.
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(name.c_str(), gid, groups.data(), &count) < 0)
            return {gid};
    }
    // On success count is the number of groups stored, so 5 groups shrink the 32 slots to 5.
    groups.resize(static_cast<size_t>(count));
    return {groups.begin(), groups.end()};
}

bool FillInvokingUser(uint32_t uid, TActingUser& user) {
    const std::string home = GetHomeFolderOfId(uid);
    const std::string name = GetUserNameOfId(uid);
    // Checked before the first write to user, so a refused id leaves it untouched for the next
    // variable or the fallback.
    if (home.empty() || home[0] != '/' || name.empty())
        return false;
    user.ForInvokingUser = true;
    user.Name = name;
    user.Identity.Uid = uid;
    user.Identity.Gid = GetPrimaryGroupOfId(uid);
    user.Identity.Groups = GroupsOf(name, user.Identity.Gid);
    user.Home = home;
    // Built from this user's home, not with the folder functions of the fallback, which take no
    // user id.
    user.ConfigHome = JoinPath(home, ".config");
    user.DataHome = JoinPath(home, ".local/share");
    user.CacheHome = JoinPath(home, ".cache");
    return true;
}

} // namespace

std::string TActingUser::GetUserDirectory(const std::string& key) const {
    return GetUserDirectoryIn(Home, ConfigHome, key);
}

TActingUser GetActingUser() {
    TActingUser user;
    if (::geteuid() == 0) {
        for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
            uint32_t uid = 0;
            if (ReadInvokingUid(variable, uid))
                if (FillInvokingUser(uid, user))
                    return user;
        }
    }
    // The real ids, not the effective one tested above.
    user.Identity.Uid = static_cast<uint32_t>(::getuid());
    user.Identity.Gid = static_cast<uint32_t>(::getgid());
    user.Name = GetUserNameOfId(user.Identity.Uid);
    user.Home = GetHomeFolder();
    user.ConfigHome = GetRoamingAppDataFolder();
    user.DataHome = GetLocalAppDataFolder();
    user.CacheHome = GetCacheFolder();
    return user;
}

} // namespace bh
