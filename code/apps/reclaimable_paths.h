#pragma once
// The path routines the reclaimable catalogue, the tool-reported caches and
// the debugger symbol search share: look-ups of scanned folders and files by
// path, the normalisation of a configured folder, the system's temporary
// folder, and the walks over browser profiles and Store app packages.
// Folders not in the scan tree (not scanned, on another drive, outside a
// scanned sub-folder) add nothing.

#include "apps/reclaimable_data_builder.h"
#include "apps/reclaimable_data_types.h"

#include <string>

namespace bh {

class TAnalysisTarget;
class TIndexedFile;
class TIndexedRootFolder;
struct TWindowsProfile;

// The scanned folder at `path`, added to the builder.
void AddFolderByPath(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan, const std::string& path);

// The scanned file at `path`, or null.
TIndexedFile* FindIndexedFileByPath(TIndexedRootFolder* scan, const std::string& path);

// A folder named by an environment variable, a tool or a configuration file
// as a tree path, or "" when it names no local folder. Blanks and enclosing
// double quotes go. On a Windows volume %VAR% expands from the profile's (or
// the system's) environment of that volume, the text must be a path on a
// drive letter, and a drive root or a path on another drive gives "". On a
// Linux volume "~" and $VAR or ${VAR} expand from our own environment, the
// text must be absolute, and "/" or any mount root gives "".
std::string NormalizeLocalFolderPath(const std::string& text, const TAnalysisTarget& target,
                                     const TWindowsProfile* profile = nullptr);

// The SystemTemp folder of a Windows volume: SYSTEM's "SystemTemp" value
// normalised, else SystemRoot\SystemTemp; "" on a Linux volume.
std::string GetSystemTempFolder(const TAnalysisTarget& target);

// A Chromium browser's user-data folder: its three shader caches, then the
// six cache folders of every child folder (each taken as a profile).
void AddChromiumCacheFolders(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan,
                             const TAnalysisTarget& target, const std::string& userDataPath,
                             const TReclaimableDataCancellationCheck& isCancelled);
// Firefox's profiles folder: "cache2" and "startupCache" of every profile.
void AddFirefoxCacheFolders(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan,
                            const TAnalysisTarget& target, const std::string& profilesPath,
                            const TReclaimableDataCancellationCheck& isCancelled);
// A Packages folder: "TempState" of every package.
void AddStoreAppTempFolders(TReclaimableDataBuilder& builder, TIndexedRootFolder* scan,
                            const TAnalysisTarget& target, const std::string& packagesPath,
                            const TReclaimableDataCancellationCheck& isCancelled);

} // namespace bh
