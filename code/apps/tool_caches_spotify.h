#pragma once
// Spotify's streaming cache where its preference file moved it: the
// configured storage folder's "Data" cache, never its offline "Storage" and
// never a folder that holds much more than Spotify's data.

#include "apps/reclaimable_data_builder.h"

#include <string>

namespace bh {

class TAnalysisTarget;
class TIndexedRootFolder;
struct TWindowsProfile;

// The configured cache of the preference file `prefsPath` (a tree path),
// added to the builder when it is a Data cache of the scan tree. `profile`
// is the profile whose file it is on a Windows volume.
void AddSpotifyConfiguredCache(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan,
                               const TAnalysisTarget& target, const std::string& prefsPath,
                               const TWindowsProfile* profile = nullptr);

// A folder a configured storage location may never name: the root of its
// drive, the user's home (profile) and application-data folders, the
// temporary folders; on a Linux volume every protected folder of the
// location table.
bool IsProtectedSpotifyLocation(const std::string& path, const TAnalysisTarget& target,
                                const TWindowsProfile* profile = nullptr);

} // namespace bh
