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

std::string UnitPath(const std::string& Name) {
    return JoinPath(GetSystemdUserUnitFolder(), Name);
}

} // namespace

std::string FormatServiceUnit(const TSystemdServiceUnit& Unit) {
    std::string text = "[Unit]\nDescription=" + EscapeSystemdDescription(Unit.Description) + "\n";
    if (Unit.ConditionACPower)
        text += "ConditionACPower=true\n";
    text += "\n[Service]\nType=exec\n";
    for (const auto& [name, value] : Unit.Environment)
        text += "Environment=" + QuoteSystemdEnvironment(name, value) + "\n";
    if (!Unit.ExecCondition.empty())
        text += "ExecCondition=" + QuoteSystemdCommandLine(Unit.ExecCondition) + "\n";
    text += "ExecStart=" + QuoteSystemdCommandLine(Unit.ExecStart) + "\n";
    if (!Unit.RuntimeMaxSec.empty())
        text += "RuntimeMaxSec=" + Unit.RuntimeMaxSec + "\n";
    return text;
}

std::string FormatTimerUnit(const TSystemdTimerUnit& Unit) {
    std::string text = "[Unit]\nDescription=" + EscapeSystemdDescription(Unit.Description) + "\n\n[Timer]\n";
    for (const std::string& calendar : Unit.OnCalendar)
        text += "OnCalendar=" + calendar + "\n";
    // The calendar's minute, not systemd's default minute of slack.
    text += "AccuracySec=1s\n";
    text += std::string("Persistent=") + (Unit.Persistent ? "true" : "false") + "\n";
    text += "Unit=" + Unit.Unit + "\n\n[Install]\nWantedBy=timers.target\n";
    return text;
}

std::string GetSystemdUserUnitFolder() {
    return JoinPath(GetRoamingAppDataFolder(), "systemd/user");
}

void WriteSystemdUserUnit(const std::string& Name, const std::string& Text) {
    const std::string folder = GetSystemdUserUnitFolder();
    if (!ForceDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
    if (const DWORD error = WriteFileDurably(UnitPath(Name), Text, 0644); error != ERROR_SUCCESS)
        RaiseOSError(error, UnitPath(Name));
}

std::string ReadSystemdUserUnit(const std::string& Name) {
    bool truncated = false;
    std::optional<std::string> text = ReadRegularFileHead(UnitPath(Name), kMaximumUnitFileSize, truncated);
    return text && !truncated ? *text : std::string();
}

void RemoveSystemdUserUnit(const std::string& Name) {
    const DWORD error = DeleteFileByPath(UnitPath(Name));
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        RaiseOSError(error, UnitPath(Name));
}

void SetSystemdUserTimerWanted(const std::string& Name, bool Wanted) {
    const std::string folder = JoinPath(GetSystemdUserUnitFolder(), "timers.target.wants");
    const std::string link = JoinPath(folder, Name);
    const DWORD removed = DeleteFileByPath(link);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND && removed != ERROR_PATH_NOT_FOUND)
        RaiseOSError(removed, link);
    if (!Wanted)
        return;
    if (!ForceDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
    if (::symlink(UnitPath(Name).c_str(), link.c_str()) != 0)
        RaiseOSError(Win32ErrorFromErrno(errno), link);
}

} // namespace bh
