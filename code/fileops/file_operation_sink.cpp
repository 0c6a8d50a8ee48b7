/*
 * Traces the callbacks of one file operation to the diagnostic log and vetoes a deletion when a
 * guarded folder is no longer the one expected. The constructor takes an operation number and a
 * start tick, which LogMessage puts in front of each line, so that lines of operations running
 * side by side can be told apart. PreDeleteItem is the only callback that can return a failure;
 * the others return S_OK. The counters and last-logged values are plain members without a lock, so
 * callbacks of one sink must not overlap.
 */
#include "fileops/file_operation_sink.h"

#include "foundation/diagnostic_log.h"
#include "foundation/hex_text.h"
#include "platform/file_time.h"
#include "platform/thread_id.h"

#include <atomic>
#include <cstdio>

namespace bh {

namespace {

constexpr uint32_t kProgressLogIntervalMs = 5000;
constexpr int64_t kDeleteLogEvery = 10000;
constexpr int64_t kDeleteLogFirst = 5;

std::atomic<int32_t> gLastOperationId{0};

// Callbacks 1 to 5 pass, then multiples of 10000: 6 and 9999 are not logged, 10000 and 20000 are.
bool DeleteCallbackLogged(int64_t count) {
    return count <= kDeleteLogFirst || count % kDeleteLogEvery == 0;
}

// Both sides of a path comparison go through this: "/a//" becomes "/a", while a lone "/" is kept.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

TFileOperationDiagnosticSink::TFileOperationDiagnosticSink(
    const std::vector<std::string>& files, std::vector<TCacheRootIdentity> expectedDirectoryIdentities)
    : fOperationId(gLastOperationId.fetch_add(1) + 1), fStartedTick(GetTickCount()),
      fExpectedDirectoryIdentities(std::move(expectedDirectoryIdentities)) {
    LogMessage("Created", "targets=" + std::to_string(files.size()) + " first=\"" +
                              (files.empty() ? std::string() : files.front()) + "\"");
}

void TFileOperationDiagnosticSink::LogMessage(const std::string& eventName,
                                              const std::string& details) const {
    std::string line = std::string("#").append(std::to_string(fOperationId));
    // The unsigned difference stays right when the tick counter wraps once between the two
    // readings.
    line.append(" +").append(std::to_string(GetTickCount() - fStartedTick)).append(" ms ");
    line.append(CurrentThreadTag()).append(" ").append(eventName);
    if (!details.empty())
        line.append(" ").append(details);
    LogDiagnostic("ShellFileOperation", line);
}

HRESULT TFileOperationDiagnosticSink::StartOperations() {
    LogMessage("StartOperations", "");
    return S_OK;
}

HRESULT TFileOperationDiagnosticSink::FinishOperations(HRESULT hrResult) {
    LogMessage("FinishOperations", "hr=$" + FormatHex8(static_cast<uint32_t>(hrResult)) +
                                       " preDelete=" + std::to_string(fPreDeleteCount) +
                                       " postDelete=" + std::to_string(fPostDeleteCount));
    return S_OK;
}

HRESULT TFileOperationDiagnosticSink::UpdateProgress(uint32_t iWorkTotal, uint32_t iWorkSoFar) {
    uint32_t now = GetTickCount();
    // The end of the work is logged even inside the 5 second interval, but once: after 10/10 was
    // logged, another 10/10 within the interval differs in neither value and is dropped.
    bool complete = iWorkTotal != 0 && iWorkSoFar >= iWorkTotal &&
                    (iWorkTotal != fLastWorkTotal || iWorkSoFar != fLastWorkSoFar);
    if (fProgressLogged && now - fLastProgressLogTick < kProgressLogIntervalMs && !complete)
        return S_OK;
    char details[96];
    // A total of 0 has its own form because the percentage would divide by it.
    if (iWorkTotal == 0)
        std::snprintf(details, sizeof details, "work=%u/0", iWorkSoFar);
    else
        std::snprintf(details, sizeof details, "work=%u/%u (%.1f%%)", iWorkSoFar, iWorkTotal,
                      iWorkSoFar * 100.0 / iWorkTotal);
    LogMessage("UpdateProgress", details);
    fProgressLogged = true;
    fLastProgressLogTick = now;
    fLastWorkTotal = iWorkTotal;
    fLastWorkSoFar = iWorkSoFar;
    return S_OK;
}

HRESULT TFileOperationDiagnosticSink::PostDeleteItem(uint32_t dwFlags, const TFileOperationItem& item,
                                                     HRESULT hrDelete) {
    ++fPostDeleteCount;
    // An item that comes without a path is shown with the path of the last logged PreDeleteItem,
    // since fLastDeleteItem is not updated for the callbacks in between.
    if (DeleteCallbackLogged(fPostDeleteCount))
        LogMessage("PostDeleteItem", "count=" + std::to_string(fPostDeleteCount) + " flags=$" +
                                         FormatHex8(dwFlags) + " hr=$" +
                                         FormatHex8(static_cast<uint32_t>(hrDelete)) + " item=\"" +
                                         (item.Path.empty() ? fLastDeleteItem : item.Path) + "\"");
    return S_OK;
}

// Counting and logging come first, so a rejected item is in the trace too. The identity check runs
// for each item, logged or not.
HRESULT TFileOperationDiagnosticSink::PreDeleteItem(uint32_t dwFlags, const TFileOperationItem& item) {
    ++fPreDeleteCount;
    if (DeleteCallbackLogged(fPreDeleteCount)) {
        fLastDeleteItem = item.Path;
        LogMessage("PreDeleteItem", "count=" + std::to_string(fPreDeleteCount) + " flags=$" +
                                        FormatHex8(dwFlags) + " item=\"" + item.Path + "\"");
    }
    std::string itemPath = WithoutTrailingSlash(item.Path);
    bool matched = false;
    // The loop does not stop at a match: if a path is listed twice, both identities must fit. The
    // inode is put together from its two halves, so high 1 and low 2 give 4294967298.
    for (const TCacheRootIdentity& identity : fExpectedDirectoryIdentities) {
        if (WithoutTrailingSlash(identity.Path) != itemPath)
            continue;
        matched = true;
        // The folder the engine holds must be the one that was reviewed.
        bool same =
            item.IsDirectory && item.Device == identity.VolumeSerialNumber &&
            item.Inode == ((static_cast<uint64_t>(identity.FileIndexHigh) << 32) | identity.FileIndexLow);
        if (!same) {
            LogMessage("PreDeleteItem rejected", "directory identity changed before shell deletion");
            return HResultFromWin32(ERROR_RETRY);
        }
    }
    // Only the first item has to be a guarded folder; later ones may be entries below it, which
    // match no path in the list. Without expected identities nothing is rejected.
    if (fPreDeleteCount == 1 && !fExpectedDirectoryIdentities.empty() && !matched) {
        LogMessage("PreDeleteItem rejected", "shell item did not match the guarded top-level path");
        return HResultFromWin32(ERROR_RETRY);
    }
    return S_OK;
}

} // namespace bh
