#pragma once
// When a schedule runs, in local time: its systemd calendar expressions (the
// runs themselves, or for intervals above one day or week the days and
// weekdays they fall on), its run times and the check that lets a timer's
// start through when it is one of the schedule's runs.

#include "schedule/scheduled_scan_definition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// Which times: the schedule's own runs, or what its calendar expressions
// let the timer fire on (the same days without the interval and the start).
enum class TTriggerTimes : uint8_t { Runs, Calendar };

// The OnCalendar= lines of the schedule; empty when it has no run times.
std::vector<std::string> BuildCalendarExpressions(const TScheduledScanDefinition& definition);

// The first time after AfterUnixSeconds, in seconds since the Unix epoch;
// -1 when there is none (a past one-time schedule, or no day ever matches).
// Local times skipped by a change to summer time do not occur.
int64_t NextTriggerTime(const TScheduledScanDefinition& definition, int64_t afterUnixSeconds,
                        TTriggerTimes times);

// A timer's start at Now is one of the schedule's runs: the latest time the
// calendar let it fire on (within the timer's accuracy) is a run.
bool IsTriggerDue(const TScheduledScanDefinition& definition, int64_t nowUnixSeconds);

// A timer's start at Now runs the scan: it is one of the schedule's runs,
// or, when the schedule runs as soon as possible after a missed start, one
// of its run times fell after Since (the last recorded run) and at or
// before Now. With intervals above one the calendar's latest time may be a
// day without a run while an earlier run day passed with the machine off.
bool IsTimerStartDue(const TScheduledScanDefinition& definition, int64_t sinceUnixSeconds,
                     int64_t nowUnixSeconds);

// Runs due after Since and at least a minute before Now that did not happen.
int32_t CountMissedRuns(const TScheduledScanDefinition& definition, int64_t sinceUnixSeconds,
                        int64_t nowUnixSeconds);

} // namespace bh
