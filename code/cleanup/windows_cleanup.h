#pragma once
// The Disk Clean-up handlers registered with the Windows installation of the
// scanned drive: listing those that report data, measuring one again just
// before its clean-up, and asking one to purge. The program never deletes
// this data itself: every decision about what goes is the handler's. Six
// handlers carry the program's own texts (windows_cleanup_catalog.h), ten
// registrations are never offered, every other one is offered with the
// handler's own texts.
//
// Each call runs the handlers on the calling thread (a pool task) and
// releases them before it returns; it keeps no state between calls.

#include "cleanup/windows_cleanup_types.h"
#include "foundation/user_interaction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// Whether a purge first shows the handler's own settings when it has some.
enum class TWindowsCleanupSettings { wcsSkip, wcsShow };

// The handlers with data on the volume of Path, in the order the program
// asks them: the known ones in catalogue order, then the others as
// registered. OnPartial gets the known rows once, before the first other
// handler is created (or the whole list at the end when there is none).
// Handler failures become lines of ErrorText (each ending in CR LF) while
// the others are still listed. A path not on the Windows drive gives nothing
// and no error; a cancellation gives nothing.
void DiscoverWindowsCleanupHandlers(std::vector<TWindowsCleanupInfo>& items, const std::string& path,
                                    const TWindowsCleanupCancellationCheck& isCancelled,
                                    const TWindowsCleanupPartialEvent& onPartial, std::string& errorText);

// Measures the handler again. RetireHandler: it asked to leave the list.
bool PreflightWindowsCleanupHandler(const TWindowsCleanupInfo& info,
                                    const TWindowsCleanupCancellationCheck& isCancelled, int64_t& amount,
                                    bool& retireHandler, std::string& errorText);

// Purges at most MaximumAmount bytes (0: all the handler reports) after
// measuring it again; runs the registration's completion command after a
// purge that fully succeeded.
void PurgeWindowsCleanupHandler(TWindowsCleanupOperationResult& result, const TWindowsCleanupInfo& info,
                                int64_t maximumAmount, TWindowHandle ownerWindow,
                                TWindowsCleanupSettings settings,
                                const TWindowsCleanupCancellationCheck& isCancelled,
                                const TWindowsCleanupProgressEvent& onProgress);

// The drive a path lies on, with a trailing "/": the Windows installation's
// drive for a path at or below it, else the mount point that holds the path;
// "" for a path that is not absolute.
std::string GetPathDriveRoot(const std::string& path);

// The path lies on the Windows installation's drive. Never without an
// installation: an empty drive matches nothing.
bool IsWindowsSystemDrive(const std::string& path);

} // namespace bh
