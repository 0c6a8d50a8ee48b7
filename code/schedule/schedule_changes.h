#pragma once
// The changes the Schedules window makes: saving an added or edited schedule
// and removing schedules with their results, each under the cross-process
// locks against a fresh listing, renaming a results folder with the name and
// undoing what a failed registration leaves; and the schedule handed over by
// another copy of the program. Questions and messages go through the user
// interaction, owned by the window.

#include "foundation/user_interaction.h"
#include "schedule/scheduled_scan_tasks.h"

#include <functional>
#include <string>
#include <vector>

namespace bh {

inline constexpr const char* kSchedulesCaption = "Scheduled Scans";

// What the window gives a change.
struct TScheduleChangeContext {
    TWindowHandle Owner = 0;
    // The schedules as the window lists them.
    std::vector<TScheduledScanTaskInfo> Listed;
    // Reloads the window's list (with errors shown).
    std::function<void()> Reload;
};

// What a change asks of the system; empty members are the real ones.
struct TScheduleChangeServices {
    std::function<bool()> IsElevated;
    // The path is a mount root that a direct volume reader could read (NTFS,
    // FAT32, exFAT), so that enumeration is the slower way.
    std::function<bool(const std::string& path)> HasDirectReader;
    std::function<std::string()> GetCurrentUserSid;
};

// A message box of the Schedules windows (caption "Scheduled Scans").
TDialogResult ShowScheduleMessage(TWindowHandle owner, TMessageBoxIcon icon, const std::string& text,
                                  TMessageBoxButtons buttons = mbbOk, TDialogResult defaultButton = idOk);

// The process's services (tests replace them).
TScheduleChangeServices& ScheduleChangeServices();

// Saves the schedule; true when its task was registered. Its OutputDirectory
// (and RunElevated, which user timers cannot honour) may change on the way.
bool SaveSchedule(TScheduledScanDefinition& definition, const TScheduleChangeContext& context);

// Creates the schedule's results folder unless it is OldFolder and exists;
// true when a folder was created (its path is then the OutputDirectory).
bool EnsureOutputFolder(TScheduledScanDefinition& definition, const std::vector<std::string>& reserved,
                        const std::string& oldFolder);

// Asks, then removes the schedules with their managed results folders and
// shows what could not be done.
void RemoveSchedules(const std::vector<TScheduledScanTaskInfo>& selected,
                     const TScheduleChangeContext& context);

// The handed-over text of "--pending-schedule" ("<user id>", NUL, JSON in
// Base64): the definition when it comes from this user; otherwise false
// after the error.
bool ReceivePendingSchedule(const std::string& data, TWindowHandle owner,
                            TScheduledScanDefinition& definition);
// The text another copy hands over for the definition.
std::string BuildPendingScheduleData(const std::string& userSid, const TScheduledScanDefinition& definition);

} // namespace bh
