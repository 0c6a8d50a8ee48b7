/*
 * Runs systemctl and loginctl as child processes and turns their exit codes and output into
 * exceptions and property maps. The operations pass through Run, directly or by way of Systemctl,
 * which adds "--user" and the unit names; IsAvailable starts its process itself, because there an
 * exit code other than 0 can still mean yes. Show and IsLingerEnabled hand the output to
 * ParseSystemctlShow. A process-wide pointer behind a mutex lets another implementation take the
 * place of this one.
 */
#include "platform/systemd_user_manager.h"

#include "platform/exceptions.h"
#include "platform/process_spawn.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace bh {

namespace {

constexpr uint32_t kToolTimeoutMs = 30000;

std::string TrimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

class TSystemctlUserManager : public ISystemdUserManager {
public:
    void DaemonReload() override { Systemctl({"daemon-reload"}); }
    void EnableNow(const std::vector<std::string>& units) override { Systemctl({"enable", "--now"}, units); }
    void DisableNow(const std::vector<std::string>& units) override {
        Systemctl({"disable", "--now"}, units);
    }
    void Start(const std::string& unit) override { Systemctl({"start", "--no-block"}, {unit}); }
    void Stop(const std::vector<std::string>& units) override { Systemctl({"stop"}, units); }

    std::vector<TUnitProperties> Show(const std::vector<std::string>& units,
                                      const std::vector<std::string>& properties) override {
        // Without a unit name systemctl show would print the manager's own properties.
        if (units.empty())
            return {};
        std::string list;
        for (const std::string& property : properties)
            list += (list.empty() ? "" : ",") + property;
        std::vector<TUnitProperties> blocks =
            ParseSystemctlShow(Systemctl({"show", "--property=" + list}, units));
        // The result is matched to the units by position alone, so a missing or extra block must
        // not pass.
        if (blocks.size() != units.size())
            throw EOSError("systemctl show gave " + std::to_string(blocks.size()) + " units of " +
                               std::to_string(units.size()),
                           ERROR_INVALID_DATA);
        return blocks;
    }

    void EnableLinger() override { Run("loginctl", {"enable-linger"}); }
    void DisableLinger() override { Run("loginctl", {"disable-linger"}); }

    bool IsLingerEnabled() override {
        const std::vector<TUnitProperties> blocks = ParseSystemctlShow(
            Run("loginctl", {"show-user", std::to_string(::getuid()), "--property=Linger"}));
        // The output is a line such as "Linger=yes"; count guards at, which throws for a missing
        // key.
        return !blocks.empty() && blocks[0].count("Linger") && blocks[0].at("Linger") == "yes";
    }

    bool IsAvailable() override {
        // "degraded" and the other states of a running manager exit with 1.
        static const char* const kRunningStates[] = {"initializing", "starting",    "running",
                                                     "degraded",     "maintenance", "stopping"};
        const std::string path = FindExecutableInPath("systemctl");
        if (path.empty())
            return false;
        std::string output;
        int exitCode = 0;
        if (RunProcessForOutput({path, "--user", "is-system-running"}, kToolTimeoutMs, output, exitCode) !=
            ERROR_SUCCESS)
            return false;
        const std::string state = TrimLineEnd(output);
        // "degraded" with exit code 1 gives true; a word outside the list, such as "offline",
        // gives false unless the exit code is 0.
        return exitCode == 0 || std::any_of(std::begin(kRunningStates), std::end(kRunningStates),
                                            [&state](const char* running) { return state == running; });
    }

private:
    // Puts the units last: {"stop"} with a.service becomes --user stop a.service.
    std::string Systemctl(std::vector<std::string> arguments, const std::vector<std::string>& units = {}) {
        arguments.insert(arguments.begin(), "--user");
        arguments.insert(arguments.end(), units.begin(), units.end());
        return Run("systemctl", arguments);
    }

    // Throws in three cases: the tool is not on PATH, running it gives an error, or it exits with
    // a code other than 0. The output is returned untrimmed.
    static std::string Run(const std::string& tool, const std::vector<std::string>& arguments) {
        const std::string path = FindExecutableInPath(tool);
        if (path.empty())
            throw EOSError(tool + " was not found.", ERROR_FILE_NOT_FOUND);
        std::vector<std::string> argv = {path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string output;
        int exitCode = 0;
        const DWORD error = RunProcessForOutput(argv, kToolTimeoutMs, output, exitCode);
        if (error != ERROR_SUCCESS)
            RaiseOSError(error, tool);
        if (exitCode != 0) {
            const std::string text = TrimLineEnd(output);
            std::string command = tool;
            for (const std::string& argument : arguments)
                command += " " + argument;
            // Its exit code is the log's (DescribeException), not the screen's.
            throw ECommandFailed(
                "\"" + command + "\" failed" + (text.empty() ? std::string(".") : ": " + text), exitCode);
        }
        return output;
    }
};

// A static inside a function is built at its first use, so a call during the start-up of other
// static objects finds it ready.
std::mutex& ManagerLock() {
    static std::mutex lock;
    return lock;
}

// Hands out a reference, so the caller must hold ManagerLock for as long as it uses it.
ISystemdUserManagerPtr& CurrentManager() {
    static ISystemdUserManagerPtr manager;
    return manager;
}

} // namespace

ISystemdUserManagerPtr CreateSystemctlUserManager() {
    return std::make_shared<TSystemctlUserManager>();
}

// The returned shared pointer keeps its manager alive even when SetSystemdUserManager replaces it
// meanwhile.
ISystemdUserManagerPtr GetSystemdUserManager() {
    std::lock_guard lock(ManagerLock());
    if (!CurrentManager())
        CurrentManager() = CreateSystemctlUserManager();
    return CurrentManager();
}

// A null pointer makes the next GetSystemdUserManager create the systemctl one again.
void SetSystemdUserManager(ISystemdUserManagerPtr manager) {
    std::lock_guard lock(ManagerLock());
    CurrentManager() = std::move(manager);
}

std::vector<TUnitProperties> ParseSystemctlShow(const std::string& output) {
    std::vector<TUnitProperties> blocks;
    bool inBlock = false;
    size_t pos = 0;
    while (pos <= output.size()) {
        size_t end = output.find('\n', pos);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = TrimLineEnd(output.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) {
            inBlock = false;
            if (end == output.size())
                break;
            continue;
        }
        // Only the first '=' splits the line, as a value may contain more: "Environment=A=1" gives
        // the value "A=1".
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // A block opens at its first property, so several blank lines in a row make no empty
        // blocks.
        if (!inBlock) {
            blocks.emplace_back();
            inBlock = true;
        }
        blocks.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return blocks;
}

} // namespace bh
