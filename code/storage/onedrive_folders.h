#pragma once
// The user's OneDrive folders of a Windows volume, and the part of a cloud
// folder that is present on the disk.

#include "storage/collected_paths.h"
#include "storage/read_cancellation.h"
#include "storage/settings_read_context.h"

#include <cstdint>

namespace bh {

class TIndexedFolder;

// Adds the OneDrive roots of a Windows volume's user, as paths of the scan
// tree, each once: the environment values "OneDrive", "OneDriveConsumer"
// and "OneDriveCommercial", then the "UserFolder" of every account under
// HKEY_CURRENT_USER "Software\Microsoft\OneDrive\Accounts" (the check is
// asked before each account). A Linux volume has none. Never raises.
void ReadOneDriveFolders(TPathList& target, const TSettingsReadContext& context,
                         const TReadCancellationCheck& isCancelled);

// Adds to the amount and item count every file below the folder, at any
// depth, that takes space on the disk and is not recalled on access (an
// online-only placeholder is not). The check is asked per file and stops
// the walk, keeping what was added. A null folder adds nothing.
void MeasureLocallyAvailableFiles(TIndexedFolder* folder, int64_t& amount, int64_t& itemCount,
                                  const TReadCancellationCheck& isCancelled);

} // namespace bh
