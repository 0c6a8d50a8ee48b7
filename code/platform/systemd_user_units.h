#pragma once
// Unit files of the user's systemd manager in $XDG_CONFIG_HOME/systemd/user:
// a service that runs a program and the timer that starts it, their text,
// and writing, reading and removing them.

#include <string>
#include <vector>

namespace bh {

struct TSystemdServiceUnit {
    std::string Description;
    // Run first; an exit code from 1 to 254 skips the start quietly. Empty: none.
    std::vector<std::string> ExecCondition;
    std::vector<std::string> ExecStart;
    std::vector<std::pair<std::string, std::string>> Environment;
    std::string RuntimeMaxSec;
    bool ConditionACPower = false;
};

struct TSystemdTimerUnit {
    std::string Description;
    std::vector<std::string> OnCalendar;
    bool Persistent = false;
    // No WakeSystem=: a user manager lacks the privilege, and a timer asking
    // for it fails.
    std::string Unit; // the service it starts
};

std::string FormatServiceUnit(const TSystemdServiceUnit& unit);
std::string FormatTimerUnit(const TSystemdTimerUnit& unit);

// "$XDG_CONFIG_HOME/systemd/user".
std::string GetSystemdUserUnitFolder();

// Writes the unit file (created with its folder when missing) through a
// temporary file and a rename; raises EOSError.
void WriteSystemdUserUnit(const std::string& name, const std::string& text);
// The unit file's text; empty when it is missing or no regular file.
std::string ReadSystemdUserUnit(const std::string& name);
// Removes the unit file; a missing one is fine. Raises EOSError otherwise.
void RemoveSystemdUserUnit(const std::string& name);
// Adds or removes the timer's link in timers.target.wants, as enabling and
// disabling it do, for when no user manager answers: the manager that starts
// later finds it enabled or not. Raises EOSError.
void SetSystemdUserTimerWanted(const std::string& name, bool wanted);

} // namespace bh
