#pragma once
// The user's systemd manager and logind, reached through their own tools
// started with an argument vector: `systemctl --user` and `loginctl`. Every
// operation raises EOSError with the tool's output when it fails.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bh {

// A unit's properties as `systemctl show` gives them ("ActiveState" ...).
using TUnitProperties = std::map<std::string, std::string>;

class ISystemdUserManager {
public:
    virtual ~ISystemdUserManager() = default;
    virtual void DaemonReload() = 0;
    // Enables the units and starts them at once.
    virtual void EnableNow(const std::vector<std::string>& units) = 0;
    // Disables the units and stops them (a running service is left alone
    // when only its timer is named).
    virtual void DisableNow(const std::vector<std::string>& units) = 0;
    // Starts the unit without waiting for it to finish.
    virtual void Start(const std::string& unit) = 0;
    virtual void Stop(const std::vector<std::string>& units) = 0;
    // The properties of all the units in one query, in their order.
    virtual std::vector<TUnitProperties> Show(const std::vector<std::string>& units,
                                              const std::vector<std::string>& properties) = 0;
    // Lets the user's manager run while the user is logged out, or no more.
    virtual void EnableLinger() = 0;
    virtual void DisableLinger() = 0;
    // Lingering is on for the user.
    virtual bool IsLingerEnabled() = 0;
    // A user manager answers (there is none in many containers and in ssh or
    // X-forwarded sessions); asked after an operation failed, to tell its
    // absence from a refusal.
    virtual bool IsAvailable() = 0;
};

using ISystemdUserManagerPtr = std::shared_ptr<ISystemdUserManager>;

// The real tools, looked up on PATH at each call.
ISystemdUserManagerPtr CreateSystemctlUserManager();

// The process-wide manager: the real one unless another was set.
ISystemdUserManagerPtr GetSystemdUserManager();
void SetSystemdUserManager(ISystemdUserManagerPtr manager);

// The blocks of `systemctl show` output, one a unit, separated by blank lines.
std::vector<TUnitProperties> ParseSystemctlShow(const std::string& output);

} // namespace bh
