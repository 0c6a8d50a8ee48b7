#pragma once
// The scan task's three workers, one per way of scanning. Each first waits
// for the launch hand-over and does nothing when the launch was abandoned;
// each ends by noting the finish tick, logging the processor sampler and,
// unless the window closes, queueing the completion. A failure never
// escapes: it becomes a failed folder of the scan and one message box.

#include "main/scan_way.h"
#include "session/scan_request.h"

#include <cstdint>
#include <string>

namespace bh {

class TIndexedRootFolder;

void MftScanWorker(IScanHost& host, const TScanRequestPtr& request);
void DirectScanWorker(IScanHost& host, const TScanRequestPtr& request);
void Win32ScanWorker(IScanHost& host, const TScanRequestPtr& request);

// The worker of a way.
void RunScanWorker(IScanHost& host, const TScanRequestPtr& request, TScanWay way);

// Records a failed folder of the scan of the generation, creating the root
// of `target` first when there is none yet; nothing once the generation is
// stale. Callable from a scan task.
void RecordScanError(TScanState& state, int32_t generation, const IFileFilterPtr& fileFilter,
                     const TScanTarget& target, const std::string& folderName, uint32_t errorCode,
                     const std::string& messageText);

} // namespace bh
