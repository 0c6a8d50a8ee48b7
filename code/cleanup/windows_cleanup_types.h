#pragma once
// What the Disk Clean-up handlers of a Windows installation report and how
// their callers follow them: one initialisation's texts, a purge's outcome,
// the cancellation check and the progress of the measuring and the purge.

#include "overview/windows_cleanup_info.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// What one initialisation of a handler returned.
struct TWindowsCleanupHandlerMetadata {
    std::string DisplayName;
    std::string Description;
    std::string ButtonText;
    // The registration's completion command, expanded, not resolved as an indirect text.
    std::string CleanupString;
    uint32_t Flags = 0;
};

// The outcome of one purge.
struct TWindowsCleanupOperationResult {
    HRESULT HResult = E_FAIL;
    bool Cancelled = false;
    // What the handler reported just before the purge.
    int64_t AmountBefore = 0;
    // Known only when there was nothing to purge; a purge is not measured again.
    int64_t AmountAfter = 0;
    bool AmountAfterKnown = false;
    bool PurgeAttempted = false;
    // The handler asked to leave the list (the remove-from-list flag).
    bool RetireHandler = false;
    uint32_t InitializationFlags = 0;
    uint32_t DeactivationFlags = 0;
    bool CompletionCommandAttempted = false;
    HRESULT CompletionCommandHResult = S_OK;
    std::string ErrorMessage;
};

// True asks to stop. Called on the thread that runs the handler.
using TWindowsCleanupCancellationCheck = std::function<bool()>;
// Done, total (0 while a handler only measures) and the handler's status text
// (may be empty). Called on the thread that runs the handler.
using TWindowsCleanupProgressEvent =
    std::function<void(int64_t done, int64_t total, const std::string& statusText)>;
// The rows recognised so far, once, before the first other handler is measured.
using TWindowsCleanupPartialEvent = std::function<void(const std::vector<TWindowsCleanupInfo>& items)>;

} // namespace bh
