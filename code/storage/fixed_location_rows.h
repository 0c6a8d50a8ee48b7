#pragma once
// Rows whose folders lie at fixed places below a user's base folders: each
// location is the base joined with a fixed relative path, looked up in the
// scan tree and counted. Also the four sources that need more than a look-up:
// old diagnostic-log runs, the registered WSL distributions, the Windows
// Update download cache and the saved-scans folder. On a Windows volume
// every location is taken for every profile; on a Linux volume the places of
// our own user are those of the Linux location table.

#include "storage/consumer_analysis.h"

#include <cstdint>
#include <string>

namespace bh {

// Counts the scanned folder at `path` (nothing when it is not on the
// scanned drive or was not scanned); a caption, when given, is set on the
// path whether or not it was found.
void AddKnownFolder(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                    const std::string& path, const char* caption = nullptr);

// One path per run (direct subfolder) of the log folder whose newest
// last-write time (of every file and folder in it, the run folder included;
// the children of a symbolic link are not looked at) is above 0 and more
// than 30 days before `nowFileTime`; its activity is that time.
void AddOldLogRuns(const TConsumerAnalysis& analysis, const std::string& logFolder,
                   TConsumerStorageBuilder& builder, int64_t nowFileTime);

// The disks of the WSL distributions registered in each profile's
// HKEY_CURRENT_USER "Software\Microsoft\Windows\CurrentVersion\Lxss" (not
// Docker Desktop's), each captioned "<name> - <path>". Nothing on a Linux
// volume. A distribution whose values are not strings is skipped with one
// line under "ConsumerStorage".
void ReadWslDistributions(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder);

// The Windows Update download cache of a Windows volume
// (SystemRoot\SoftwareDistribution\Download as a tree path); "" on a Linux volume.
std::string GetWindowsUpdateDownloadCachePath(const TAnalysisTarget& target);

// The fixed locations of one kind for every user, in the order they are
// visited, counted in the kind's builder (which must exist). Kinds without
// fixed locations add nothing.
void AddFixedLocations(const TConsumerAnalysis& analysis, TConsumerStorageKind kind);

} // namespace bh
