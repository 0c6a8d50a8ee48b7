#pragma once
// The user the analyses of other programs' data act for. Restarted as root
// through pkexec (PKEXEC_UID names the user) or started with sudo (SUDO_UID),
// the program acts for the user who elevated it: that user's home from the
// password database and the XDG defaults below it, since the elevated
// process does not carry the user's environment; tools then run as that
// user. In every other case it acts for itself, with HOME and the XDG
// variables of its environment.

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// Who a started program runs as: the uid, gid and supplementary groups it
// takes before it starts.
struct TProcessIdentity {
    uint32_t Uid = 0;
    uint32_t Gid = 0;
    std::vector<uint32_t> Groups{};
};

// The search path a tool run for another user gets: Debian's default for
// users (login.defs ENV_PATH).
inline constexpr const char* kUserDefaultSearchPath =
    "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games";

struct TActingUser {
    // Elevated on behalf of this user, who is not the process's own.
    bool ForInvokingUser = false;
    TProcessIdentity Identity{};
    std::string Name{};
    std::string Home{};
    std::string ConfigHome{}; // $XDG_CONFIG_HOME, else Home/.config
    std::string DataHome{};   // $XDG_DATA_HOME, else Home/.local/share
    std::string CacheHome{};  // $XDG_CACHE_HOME, else Home/.cache

    // A user directory ("DOWNLOAD", "DOCUMENTS" ...) of ConfigHome/user-dirs.dirs,
    // else its usual English default below Home.
    std::string GetUserDirectory(const std::string& key) const;
};

// Read now from the process's ids, its environment and the password database.
TActingUser GetActingUser();

} // namespace bh
