#pragma once
// The handlers the program knows by name, with its own texts and the folders
// of the scan their clean-up touches; the registrations it never offers; and
// how a handler's own texts fill a row of any other.

#include "cleanup/windows_cleanup_types.h"

#include <string>
#include <string_view>

namespace bh {

// The catalogue row of the kind for a drive: texts, the folders to re-read
// (those below an unknown folder of the installation are left out),
// Recognized for the six known kinds; without settings and flags.
TWindowsCleanupInfo DescribeWindowsCleanupKind(TWindowsCleanupKind kind, const std::string& driveRoot);

// The known kind whose registration is KeyName (compared without case);
// wckUnknown and false when none is.
bool TryGetKnownWindowsCleanupKind(std::string_view keyName, TWindowsCleanupKind& kind);

// The registrations never offered (compared without case).
bool IsSkippedWindowsCleanupHandler(std::string_view keyName);

// The handler's flags and settings caption; an unrecognised row also takes
// its texts (or falls back to its key name and a general description).
void ApplyWindowsCleanupMetadata(TWindowsCleanupInfo& info, const TWindowsCleanupHandlerMetadata& metadata);

} // namespace bh
