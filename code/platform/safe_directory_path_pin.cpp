#include "platform/safe_directory_path_pin.h"

#include "platform/blocking_check.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <vector>

namespace bh {

// One directory of a chain. The descriptor of the pinned folder is open for
// listing; its ancestors only hold their place (O_PATH).
struct TSafeDirectoryPathPin::TLink {
    TUniqueFd Fd;
    std::string Name;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    std::shared_ptr<const TLink> Parent;
};

namespace {

using TLinkPtr = std::shared_ptr<const TSafeDirectoryPathPin::TLink>;

struct TOpenResult {
    TLinkPtr Link;
    TFileStatus Status; // of the opened folder, from its descriptor
    bool IsReparsePoint = false;
    DWORD ErrorCode = ERROR_SUCCESS;
};

// Opens `name` inside `parent` (or "/" without a parent) and checks it is a
// real directory.
TOpenResult OpenLink(const TLinkPtr& parent, const std::string& name, bool forListing) {
    TOpenResult result;
    int dirFd = parent ? parent->Fd.Get() : AT_FDCWD;
    TUniqueFd fd;
    TFileStatus status;
    DWORD e = OpenDirectoryAt(dirFd, name.c_str(), fd, forListing);
    if (e == ERROR_SUCCESS)
        e = StatAt(fd.Get(), "", status);
    // O_PATH may open a symbolic link itself instead of refusing it.
    if (e == ERROR_CANT_RESOLVE_FILENAME || (e == ERROR_SUCCESS && status.Kind == fkSymbolicLink)) {
        result.IsReparsePoint = true;
        return result;
    }
    if (e == ERROR_SUCCESS && status.Kind != fkDirectory)
        e = ERROR_DIRECTORY;
    if (e != ERROR_SUCCESS) {
        result.ErrorCode = e;
        return result;
    }
    auto link = std::make_shared<TSafeDirectoryPathPin::TLink>();
    link->Fd = std::move(fd);
    link->Name = name;
    link->Device = status.Device;
    link->Inode = status.Inode;
    link->Parent = parent;
    result.Link = std::move(link);
    result.Status = status;
    return result;
}

std::string ChildPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folders whose path through their descriptor was handed out
// (GetPathThroughHandle): such a path pins that very folder again. Any other
// "/proc/self/fd/N" is a path like every other, refused for its links.
constexpr std::string_view kDescriptorPrefix = "/proc/self/fd/";

std::mutex& HandedOutMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, std::weak_ptr<const TSafeDirectoryPathPin::TLink>>& HandedOut() {
    static auto* links = new std::map<int, std::weak_ptr<const TSafeDirectoryPathPin::TLink>>;
    return *links;
}

// The handed-out folder a normalised path starts from, and where the rest of
// the path begins; null for any other path.
TLinkPtr HandedOutStart(const std::string& normalized, size_t& rest) {
    if (!normalized.starts_with(kDescriptorPrefix))
        return nullptr;
    const size_t begin = kDescriptorPrefix.size();
    const size_t end = std::min(normalized.find('/', begin), normalized.size());
    int fd = -1;
    const auto [ptr, error] = std::from_chars(normalized.data() + begin, normalized.data() + end, fd);
    if (error != std::errc() || ptr != normalized.data() + end)
        return nullptr;
    std::lock_guard lock(HandedOutMutex());
    const auto it = HandedOut().find(fd);
    TLinkPtr link = it == HandedOut().end() ? nullptr : it->second.lock();
    if (!link || link->Fd.Get() != fd)
        return nullptr;
    rest = end + 1;
    return link;
}

bool DiffersFromRecorded(const TRecordedIdentityFunc& recorded, const std::string& path,
                         const TSafeDirectoryPathPin::TLink& link) {
    uint64_t device = 0, inode = 0;
    if (!recorded(path, device, inode) || (device == 0 && inode == 0))
        return false;
    return device != link.Device || inode != link.Inode;
}

} // namespace

TRecordedIdentityFunc RecordedIdentityOf(const TCacheRootIdentity& identity) {
    return [identity](const std::string& path, uint64_t& device, uint64_t& inode) {
        if (path != identity.Path)
            return false;
        device = identity.VolumeSerialNumber;
        inode = (static_cast<uint64_t>(identity.FileIndexHigh) << 32) | identity.FileIndexLow;
        return true;
    };
}

TSafeDirectoryPathPin::TSafeDirectoryPathPin(std::shared_ptr<const TLink> last, TCacheRootIdentity identity,
                                             const TFileStatus& status)
    : fLast(std::move(last)), fIdentity(std::move(identity)), fStatus(status) {}

TSafeDirectoryPathPin::~TSafeDirectoryPathPin() = default;

int TSafeDirectoryPathPin::GetHandle() const {
    return fLast->Fd.Get();
}

std::string TSafeDirectoryPathPin::GetPathThroughHandle(const std::string& name) const {
    {
        std::lock_guard lock(HandedOutMutex());
        HandedOut()[GetHandle()] = fLast;
    }
    // The kernel resolves the descriptor's entry to the open folder itself, never by its names.
    // The folder itself ends in "/.", so that an opener that refuses a link
    // as the last component still reaches it.
    return "/proc/self/fd/" + std::to_string(GetHandle()) + "/" + (name.empty() ? "." : name);
}

bool TSafeDirectoryPathPin::TryCreate(const std::string& path, std::unique_ptr<TSafeDirectoryPathPin>& pin,
                                      bool& isReparsePoint, DWORD& errorCode,
                                      const TRecordedIdentityFunc& recorded) {
    pin.reset();
    isReparsePoint = false;
    errorCode = ERROR_SUCCESS;
    std::string normalized = NormalizeDirectoryPath(path);
    if (normalized.empty()) {
        errorCode = ERROR_INVALID_NAME;
        return false;
    }
    // The chain's names, "/" first (or a handed-out folder); each directory is
    // opened relative to the one above it, so the path's length does not matter.
    size_t first = 1;
    TLinkPtr last = HandedOutStart(normalized, first);
    TFileStatus status;
    std::string walked;
    std::vector<std::string> names;
    if (last) {
        walked = normalized.substr(0, first - 1);
        if (DWORD e = StatAt(last->Fd.Get(), "", status)) {
            errorCode = e;
            return false;
        }
    } else {
        names.push_back("/");
    }
    for (size_t start = first; start < normalized.size();) {
        size_t slash = std::min(normalized.find('/', start), normalized.size());
        names.push_back(normalized.substr(start, slash - start));
        start = slash + 1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        TOpenResult opened = OpenLink(last, names[i], i + 1 == names.size());
        if (!opened.Link) {
            isReparsePoint = opened.IsReparsePoint;
            errorCode = opened.ErrorCode;
            return false;
        }
        walked = walked.empty() ? "/" : ChildPath(walked, names[i]);
        if (recorded && DiffersFromRecorded(recorded, walked, *opened.Link)) {
            errorCode = ERROR_RETRY;
            return false;
        }
        last = std::move(opened.Link);
        status = opened.Status;
    }
    TCacheRootIdentity identity = MakeDirectoryIdentity(normalized, last->Device, last->Inode);
    pin.reset(new TSafeDirectoryPathPin(std::move(last), std::move(identity), status));
    return true;
}

bool TSafeDirectoryPathPin::TryCreateChild(const char* name, std::unique_ptr<TSafeDirectoryPathPin>& pin,
                                           bool& isReparsePoint, DWORD& errorCode,
                                           TPinnedFolderAccess access) const {
    pin.reset();
    TOpenResult opened = OpenLink(fLast, name, access == TPinnedFolderAccess::Listing);
    isReparsePoint = opened.IsReparsePoint;
    errorCode = opened.ErrorCode;
    if (!opened.Link)
        return false;
    TCacheRootIdentity identity =
        MakeDirectoryIdentity(ChildPath(fIdentity.Path, name), opened.Link->Device, opened.Link->Inode);
    pin.reset(new TSafeDirectoryPathPin(std::move(opened.Link), std::move(identity), opened.Status));
    return true;
}

namespace {

// True when `link`'s name in the directory above it still leads to it (or it
// is "/"); otherwise what is wrong, as Revalidate reports it.
bool LinkAnswersToItsName(const TSafeDirectoryPathPin::TLink& link, bool& isReparsePoint, DWORD& errorCode) {
    if (!link.Parent)
        return true;
    TFileStatus status;
    DWORD e = StatAt(link.Parent->Fd.Get(), link.Name.c_str(), status);
    if (IsNotFoundError(e))
        errorCode = ERROR_PATH_NOT_FOUND;
    else if (e != ERROR_SUCCESS)
        errorCode = e;
    else if (status.Kind == fkSymbolicLink)
        isReparsePoint = true;
    else if (status.Kind != fkDirectory)
        errorCode = ERROR_DIRECTORY;
    else if (status.Device != link.Device || status.Inode != link.Inode)
        errorCode = ERROR_PATH_NOT_FOUND;
    else
        return true;
    return false;
}

} // namespace

bool TSafeDirectoryPathPin::RevalidateLast() const {
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    return LinkAnswersToItsName(*fLast, isReparsePoint, errorCode);
}

bool TSafeDirectoryPathPin::Revalidate(bool& isReparsePoint, DWORD& errorCode) const {
    isReparsePoint = false;
    errorCode = ERROR_SUCCESS;
    // Each name is looked up in the directory held above it; the first link
    // that no longer answers to its name ends the check.
    for (const TLink* link = fLast.get(); link && link->Parent; link = link->Parent.get())
        if (!LinkAnswersToItsName(*link, isReparsePoint, errorCode))
            return false;
    return true;
}

bool TSafeDirectoryPathPin::Revalidate() const {
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    return Revalidate(isReparsePoint, errorCode);
}

namespace {

int OpenFlagsForAccess(uint32_t desiredAccess) {
    bool read = desiredAccess & (GENERIC_READ | FILE_READ_DATA);
    bool write = desiredAccess & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA);
    if (read && write)
        return O_RDWR;
    if (write)
        return O_WRONLY;
    if (read)
        return O_RDONLY;
    return O_PATH;
}

} // namespace

bool TryOpenFileBelowPinnedParent(const std::string& path, uint32_t desiredAccess,
                                  std::unique_ptr<TSafeDirectoryPathPin>& pin, TUniqueFd& handle,
                                  TFileStatus& info, bool& isReparsePoint, DWORD& errorCode) {
    pin.reset();
    handle.Reset();
    info = TFileStatus{};
    isReparsePoint = false;
    errorCode = ERROR_SUCCESS;
    std::string full = NormalizeDirectoryPath(path);
    size_t slash = full.rfind('/');
    if (full.empty() || slash + 1 == full.size()) {
        errorCode = ERROR_INVALID_NAME;
        return false;
    }
    std::string name = full.substr(slash + 1);
    std::unique_ptr<TSafeDirectoryPathPin> folderPin;
    if (!TSafeDirectoryPathPin::TryCreate(slash == 0 ? "/" : full.substr(0, slash), folderPin, isReparsePoint,
                                          errorCode))
        return false;
    int flags = OpenFlagsForAccess(desiredAccess);
    // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared afterwards.
    int openFlags = flags | O_NOFOLLOW | O_CLOEXEC | (flags == O_PATH ? 0 : O_NONBLOCK);
    CheckMayBlock("openat");
    TUniqueFd fd(::openat(folderPin->GetHandle(), name.c_str(), openFlags));
    if (!fd) {
        int error = errno;
        TFileStatus status;
        if (error == ELOOP && StatAt(folderPin->GetHandle(), name.c_str(), status) == ERROR_SUCCESS &&
            status.Kind == fkSymbolicLink)
            isReparsePoint = true;
        else
            errorCode = error == EISDIR ? ERROR_DIRECTORY : Win32ErrorFromErrno(error);
        return false;
    }
    TFileStatus status;
    if (DWORD e = StatAt(fd.Get(), "", name, status)) {
        errorCode = e;
        return false;
    }
    if (status.Kind == fkSymbolicLink) {
        isReparsePoint = true;
        return false;
    }
    if (status.Kind == fkDirectory) {
        errorCode = ERROR_DIRECTORY;
        return false;
    }
    if (flags != O_PATH)
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    info = status;
    handle = std::move(fd);
    pin = std::move(folderPin);
    return true;
}

} // namespace bh
