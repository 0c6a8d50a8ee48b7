/*
 * Turns a folder path into a chain of open directory pins, one for each level from the boundary
 * down. Pin first settles the boundary, then drops the levels that do not contain the requested
 * folder, then walks the remaining names through PinChild. A new level joins the chain only after
 * its checks pass, so after a failure the next call can go on from the levels that passed.
 */
#include "foundation/pinned_folder_chain.h"

#include "platform/directory_path.h"
#include "platform/file_status.h"

namespace bh {

namespace {

bool IsChangedFrom(const TFolderIdentityLookup& recorded, const std::string& path,
                   const TFileStatus& status) {
    uint64_t device = 0, inode = 0;
    // Without a lookup, without a record, or with a record of device 0 and inode 0, the folder
    // counts as unchanged.
    if (!recorded || !recorded(path, device, inode) || (device == 0 && inode == 0))
        return false;
    return device != status.Device || inode != status.Inode;
}

} // namespace

DWORD PinDirectoryPath(const std::string& path, std::unique_ptr<TSafeDirectoryPathPin>& pin,
                       const TRecordedIdentityFunc& recorded) {
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    if (TSafeDirectoryPathPin::TryCreate(path, pin, isReparsePoint, errorCode, recorded))
        return ERROR_SUCCESS;
    return isReparsePoint ? ERROR_CANT_RESOLVE_FILENAME : errorCode;
}

DWORD PinChildDirectory(const TSafeDirectoryPathPin& parent, const std::string& name,
                        std::unique_ptr<TSafeDirectoryPathPin>& pin) {
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    if (parent.TryCreateChild(name.c_str(), pin, isReparsePoint, errorCode))
        return ERROR_SUCCESS;
    return isReparsePoint ? ERROR_CANT_RESOLVE_FILENAME : errorCode;
}

DWORD TPinnedFolderChain::PinBoundary(const std::string& boundary) {
    fChain.clear();
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    // The boundary and every folder above it are checked on the way down.
    if (DWORD e = PinDirectoryPath(boundary, pin, fRecordedIdentity))
        return e;
    TFileStatus status;
    if (DWORD e = StatAt(pin->GetHandle(), "", status))
        return e;
    fBoundaryDevice = status.Device;
    fChain.push_back(std::move(pin));
    return ERROR_SUCCESS;
}

DWORD TPinnedFolderChain::PinChild(const std::string& name) {
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    if (DWORD e = PinChildDirectory(*fChain.back(), name, pin))
        return e;
    TFileStatus status;
    if (DWORD e = StatAt(pin->GetHandle(), "", status))
        return e;
    // A mount root is refused even when its device number equals the boundary's, as with a bind
    // mount of the same file system.
    if (status.Device != fBoundaryDevice || status.IsMountRoot)
        return ERROR_NOT_SAME_DEVICE;
    if (IsChangedFrom(fRecordedIdentity, pin->GetPath(), status))
        return ERROR_RETRY;
    fChain.push_back(std::move(pin));
    return ERROR_SUCCESS;
}

DWORD TPinnedFolderChain::Pin(const std::string& folder, const std::string& boundary,
                              const TSafeDirectoryPathPin*& pin) {
    pin = nullptr;
    if (!IsPathWithinRoot(folder, boundary))
        return ERROR_INVALID_PARAMETER;
    if (fChain.empty() || fChain.front()->GetPath() != boundary) {
        if (DWORD e = PinBoundary(boundary)) {
            fChain.clear();
            return e;
        }
    }
    // With /a, /a/b and /a/b/c pinned, a request for /a/b/d drops only the last and then opens d.
    // The boundary itself stays, since the folder was checked to lie within it.
    while (fChain.size() > 1 && !IsPathWithinRoot(folder, fChain.back()->GetPath()))
        fChain.pop_back();
    const std::string& top = fChain.back()->GetPath();
    // Index of the first name not yet pinned: top /a with folder /a/b/c gives 3, and top / gives
    // 1, because its own slash is the separator. Equal paths give the folder's length, so the loop
    // does not run.
    size_t start = top.size() == folder.size() ? folder.size() : top.size() + (top == "/" ? 0 : 1);
    while (start < folder.size()) {
        size_t slash = folder.find('/', start);
        if (slash == std::string::npos)
            slash = folder.size();
        if (DWORD e = PinChild(folder.substr(start, slash - start))) {
            // The chain keeps what is still valid; the failed level is not in it.
            return e;
        }
        start = slash + 1;
    }
    pin = fChain.back().get();
    return ERROR_SUCCESS;
}

} // namespace bh
