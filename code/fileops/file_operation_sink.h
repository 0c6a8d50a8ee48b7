#pragma once
// The progress sink of the file-operation engine: it writes a trace of the
// engine's callbacks to the diagnostic log ("ShellFileOperation") and, when
// given the identities of folders the user reviewed, refuses to let the
// engine act on a reviewed folder that has been replaced, or start on an
// item that is not one of them.

#include "platform/directory_identity.h"
#include "platform/entry_identity.h"
#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// An item as the engine is about to act on it: its path and what it found
// there (the entry itself, never what a link points to).
struct TFileOperationItem {
    std::string Path;
    bool IsDirectory = false; // a real folder, not a link to one
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    FILETIME LastWriteTime{};
    FILETIME ChangeTime{};
    // Device and inode with what tells a new entry of the same inode number apart.
    TEntryIdentity Identity{};
    std::optional<uint32_t> OwnerId{}; // when the status was read
    // The index of the prepared plan's entry about to go; -1 for anything else.
    int32_t PlannedEntry = -1;
};

// The item at `path` as its status shows it.
inline TFileOperationItem MakeFileOperationItem(const std::string& path, const TFileStatus& status) {
    TFileOperationItem item;
    item.Path = path;
    item.IsDirectory = status.Kind == fkDirectory;
    item.Device = status.Device;
    item.Inode = status.Inode;
    item.Size = status.Size;
    item.LastWriteTime = status.LastWriteTime;
    item.ChangeTime = status.ChangeTime;
    item.Identity = EntryIdentityOf(status);
    item.OwnerId = status.OwnerId;
    return item;
}

class IFileOperationProgressSink {
public:
    virtual ~IFileOperationProgressSink() = default;
    virtual HRESULT StartOperations() = 0;
    virtual HRESULT FinishOperations(HRESULT hrResult) = 0;
    // A failure keeps the engine from acting on the item.
    virtual HRESULT PreDeleteItem(uint32_t dwFlags, const TFileOperationItem& item) = 0;
    virtual HRESULT PostDeleteItem(uint32_t dwFlags, const TFileOperationItem& item, HRESULT hrDelete) = 0;
    virtual HRESULT UpdateProgress(uint32_t iWorkTotal, uint32_t iWorkSoFar) = 0;
};

class TFileOperationDiagnosticSink : public IFileOperationProgressSink {
public:
    TFileOperationDiagnosticSink(const std::vector<std::string>& files,
                                 std::vector<TCacheRootIdentity> expectedDirectoryIdentities);

    HRESULT StartOperations() override;
    HRESULT FinishOperations(HRESULT hrResult) override;
    HRESULT PreDeleteItem(uint32_t dwFlags, const TFileOperationItem& item) override;
    HRESULT PostDeleteItem(uint32_t dwFlags, const TFileOperationItem& item, HRESULT hrDelete) override;
    HRESULT UpdateProgress(uint32_t iWorkTotal, uint32_t iWorkSoFar) override;

    // "#<id> +<ms> ms T<thread> <event>[ <details>]" in category "ShellFileOperation".
    void LogMessage(const std::string& eventName, const std::string& details) const;

    int32_t GetOperationId() const { return fOperationId; }

private:
    int32_t fOperationId;
    uint32_t fStartedTick;
    uint32_t fLastProgressLogTick = 0;
    bool fProgressLogged = false;
    uint32_t fLastWorkTotal = 0;
    uint32_t fLastWorkSoFar = 0;
    int64_t fPreDeleteCount = 0;
    int64_t fPostDeleteCount = 0;
    std::string fLastDeleteItem;
    std::vector<TCacheRootIdentity> fExpectedDirectoryIdentities;
};

using IFileOperationProgressSinkPtr = std::shared_ptr<IFileOperationProgressSink>;

} // namespace bh
