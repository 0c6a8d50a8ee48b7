/*
 * Builds the text of service and timer units and keeps the files and the enabling link in the
 * user's unit folder. The formatters only return text; WriteSystemdUserUnit puts it on disk under
 * the path that UnitPath gives, which reading, removing and linking use as well. Nothing here
 * tells a running manager, which takes in changed files only after a reload.
 */
#include "platform/systemd_user_units.h"

#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/systemd_quoting.h"
#include "platform/win32_error.h"

#include <cerrno>
#include <unistd.h>

namespace bh {

namespace {

// Unit files are small; anything larger is not ours.
constexpr size_t kMaximumUnitFileSize = 256 * 1024;

std::string UnitPath(const std::string& name) {
    return JoinPath(GetSystemdUserUnitFolder(), name);
}

} // namespace

// Optional lines are left out when their field is empty or false. RuntimeMaxSec goes in unescaped,
// so it must already be a systemd time span such as 1h.
std::string FormatServiceUnit(const TSystemdServiceUnit& unit) {
    std::string text = "[Unit]\nDescription=" + EscapeSystemdDescription(unit.Description) + "\n";
    if (unit.ConditionACPower)
        text += "ConditionACPower=true\n";
    // Type=exec counts the service as started once its program has been executed, so a missing
    // program shows as a failed start.
    text += "\n[Service]\nType=exec\n";
    for (const auto& [name, value] : unit.Environment)
        text += "Environment=" + QuoteSystemdEnvironment(name, value) + "\n";
    if (!unit.ExecCondition.empty())
        text += "ExecCondition=" + QuoteSystemdCommandLine(unit.ExecCondition) + "\n";
    text += "ExecStart=" + QuoteSystemdCommandLine(unit.ExecStart) + "\n";
    if (!unit.RuntimeMaxSec.empty())
        text += "RuntimeMaxSec=" + unit.RuntimeMaxSec + "\n";
    return text;
}

std::string FormatTimerUnit(const TSystemdTimerUnit& unit) {
    std::string text = "[Unit]\nDescription=" + EscapeSystemdDescription(unit.Description) + "\n\n[Timer]\n";
    // Several OnCalendar lines add up: the timer fires at each of the times.
    for (const std::string& calendar : unit.OnCalendar)
        text += "OnCalendar=" + calendar + "\n";
    // The calendar's minute, not systemd's default minute of slack.
    text += "AccuracySec=1s\n";
    text += std::string("Persistent=") + (unit.Persistent ? "true" : "false") + "\n";
    text += "Unit=" + unit.Unit + "\n\n[Install]\nWantedBy=timers.target\n";
    return text;
}

std::string GetSystemdUserUnitFolder() {
    return JoinPath(GetRoamingAppDataFolder(), "systemd/user");
}

void WriteSystemdUserUnit(const std::string& name, const std::string& text) {
    const std::string folder = GetSystemdUserUnitFolder();
    if (!ForceDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
    if (const DWORD error = WriteFileDurably(UnitPath(name), text, 0644); error != ERROR_SUCCESS)
        RaiseOSError(error, UnitPath(name));
}

std::string ReadSystemdUserUnit(const std::string& name) {
    bool truncated = false;
    std::optional<std::string> text = ReadRegularFileHead(UnitPath(name), kMaximumUnitFileSize, truncated);
    // A file over 262144 bytes is cut short by the limit and gives an empty string, like a missing
    // one, instead of part of a text.
    return text && !truncated ? *text : std::string();
}

void RemoveSystemdUserUnit(const std::string& name) {
    const DWORD error = DeleteFileByPath(UnitPath(name));
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        RaiseOSError(error, UnitPath(name));
}

void SetSystemdUserTimerWanted(const std::string& name, bool wanted) {
    const std::string folder = JoinPath(GetSystemdUserUnitFolder(), "timers.target.wants");
    const std::string link = JoinPath(folder, name);
    // The old link goes first in both cases, as symlink fails when the name exists. A missing link
    // is no error.
    const DWORD removed = DeleteFileByPath(link);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND && removed != ERROR_PATH_NOT_FOUND)
        RaiseOSError(removed, link);
    if (!wanted)
        return;
    if (!ForceDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
    if (::symlink(UnitPath(name).c_str(), link.c_str()) != 0)
        RaiseOSError(Win32ErrorFromErrno(errno), link);
}

} // namespace bh
