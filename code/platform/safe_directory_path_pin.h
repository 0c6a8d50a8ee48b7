#pragma once
// A folder pinned from "/" down: one open descriptor per directory of the
// chain, each opened without following a symbolic link and checked by device
// and inode. Work below the folder happens relative to GetHandle() (openat,
// fstatat, unlinkat), so it stays inside the pinned directories whatever
// happens to their names. Linux cannot forbid renaming a pinned directory:
// Revalidate() re-checks that the chain's names still lead to it.

#include "platform/directory_identity.h"
#include "platform/file_status.h"
#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

// The device and inode recorded for a folder path; false when none was.
using TRecordedIdentityFunc = std::function<bool(const std::string& path, uint64_t& device, uint64_t& inode)>;

// The numbers of one folder (a scan's root), for its path only; none
// recorded when both are 0.
TRecordedIdentityFunc RecordedIdentityOf(const TCacheRootIdentity& identity);

// What a pinned folder's descriptor is open for: listing the folder, or only
// holding its place on the way to folders below it (which needs no right
// to list it).
enum class TPinnedFolderAccess : uint8_t { Listing, PlaceOnly };

class TSafeDirectoryPathPin {
public:
    // Pins the normalised Path. On False there is no pin: IsReparsePoint is
    // True (with ErrorCode 0) when a component is a symbolic link, else
    // ErrorCode is ERROR_INVALID_NAME for a path that cannot be normalised,
    // ERROR_DIRECTORY for a component that is not a directory, ERROR_RETRY
    // for a folder on the way whose device and inode `recorded` knows and
    // that is no longer that folder, or the failure of opening a component.
    static bool TryCreate(const std::string& path, std::unique_ptr<TSafeDirectoryPathPin>& pin,
                          bool& isReparsePoint, DWORD& errorCode, const TRecordedIdentityFunc& recorded = {});

    // Pins the folder `name` inside this pin's folder: one more descriptor,
    // sharing this pin's chain. Same results as TryCreate.
    bool TryCreateChild(const char* name, std::unique_ptr<TSafeDirectoryPathPin>& pin, bool& isReparsePoint,
                        DWORD& errorCode, TPinnedFolderAccess access = TPinnedFolderAccess::Listing) const;

    // The descriptor of the pinned folder, open for listing unless pinned
    // with TPinnedFolderAccess::PlaceOnly.
    int GetHandle() const;
    // The identity of the pinned folder; its Path is the folder's full path.
    const TCacheRootIdentity& GetIdentity() const { return fIdentity; }
    const std::string& GetPath() const { return fIdentity.Path; }
    // The pinned folder's status, read from its descriptor when it was pinned.
    const TFileStatus& GetStatus() const { return fStatus; }
    // A path that reaches `name` in the pinned folder through its open
    // descriptor (the folder itself, "<...>/.", for an empty name), whatever the
    // folder's names lead to by now: for code that takes paths yet must act
    // in this folder. Valid while the pin lives; a last component that is a
    // link is still the opener's to refuse. TryCreate given such a path
    // starts from this folder's descriptor, not from "/".
    std::string GetPathThroughHandle(const std::string& name = {}) const;

    // True when every name of the chain still leads to the pinned directory.
    // Otherwise IsReparsePoint is True for a component now a symbolic link,
    // or ErrorCode says what is wrong: ERROR_PATH_NOT_FOUND for a directory
    // removed, renamed or replaced, ERROR_DIRECTORY for one replaced by a file.
    bool Revalidate(bool& isReparsePoint, DWORD& errorCode) const;
    bool Revalidate() const;
    // The same check for the pinned folder's own name only, in the directory
    // held above it: one look-up however deep the folder is.
    bool RevalidateLast() const;

    ~TSafeDirectoryPathPin();
    TSafeDirectoryPathPin(const TSafeDirectoryPathPin&) = delete;
    TSafeDirectoryPathPin& operator=(const TSafeDirectoryPathPin&) = delete;

    struct TLink;

private:
    TSafeDirectoryPathPin(std::shared_ptr<const TLink> last, TCacheRootIdentity identity,
                          const TFileStatus& status);

    std::shared_ptr<const TLink> fLast;
    TCacheRootIdentity fIdentity;
    TFileStatus fStatus;
};

// Desired access of TryOpenFileBelowPinnedParent.
enum : uint32_t {
    FILE_READ_DATA = 0x1,
    FILE_WRITE_DATA = 0x2,
    FILE_APPEND_DATA = 0x4,
    FILE_READ_ATTRIBUTES = 0x80,
    DELETE = 0x10000,
    GENERIC_WRITE = 0x40000000,
    GENERIC_READ = 0x80000000,
};

// Pins the folder of the file at Path and opens the file relative to it,
// never following a symbolic link. Access without read or write rights opens
// the file for its status only. On False there is neither pin nor open file:
// IsReparsePoint is True for a symbolic link, ErrorCode is ERROR_DIRECTORY
// for a folder, or the failure of pinning or opening.
bool TryOpenFileBelowPinnedParent(const std::string& path, uint32_t desiredAccess,
                                  std::unique_ptr<TSafeDirectoryPathPin>& pin, TUniqueFd& handle,
                                  TFileStatus& info, bool& isReparsePoint, DWORD& errorCode);

} // namespace bh
