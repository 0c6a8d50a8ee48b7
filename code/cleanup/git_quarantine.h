#pragma once
// Isolating a reviewed Git repository before it goes to the Trash: one
// rename into a new private, hidden folder beside it, checked by the
// identities (device, inode and birth time) of the folder and of its ".git"; the way
// back; and the move of the isolated repository into the Trash under its
// original path. Every move is a rename relative to pinned folders that
// never replaces an entry and never crosses file systems.

#include "platform/directory_identity.h"
#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <memory>
#include <string>
#include <vector>

namespace bh {

using TDirectoryIdentities = std::vector<TCacheRootIdentity>;

inline constexpr char kQuarantinePrefix[] = ".Brenhavel-recycle-";

// The folder and its ".git" folder, in that order; false with none when
// either is not a directory reached without a symbolic link.
bool CaptureRepositoryIdentities(const std::string& path, TDirectoryIdentities& identities);
// The same objects on disk (device and inode), element by element.
bool SameDirectoryObjects(const TDirectoryIdentities& a, const TDirectoryIdentities& b);
// The same objects under the same paths.
bool SameDirectoryIdentities(const TDirectoryIdentities& a, const TDirectoryIdentities& b);

struct TQuarantine {
    std::string QuarantinedPath;     // <parent>/.Brenhavel-recycle-<GUID>/<name>
    std::string QuarantineParent;    // <parent>/.Brenhavel-recycle-<GUID>
    TDirectoryIdentities Identities; // as read at the quarantined path
    // The repository folder itself, open since before the move: it tells
    // where the repository really is after anything renamed it.
    std::shared_ptr<TUniqueFd> Repository;
};

// Where the repository is now: the open folder's path, else (it is gone
// or cannot be told) the quarantined path.
std::string LocateQuarantinedRepository(const TQuarantine& quarantine);

// Moves the repository into a new quarantine folder. False with the reason
// when it could not be moved, or when what arrived is not the expected pair
// of directories (it is then moved back where that is safe).
bool QuarantineRepository(const std::string& repositoryPath, const TDirectoryIdentities& expected,
                          TQuarantine& quarantine, std::string& errorText);

// Moves the repository back, only while it is still the expected pair of
// directories and nothing took its original place; the quarantine folder
// then goes when it is empty. True when it moved back.
bool RestoreQuarantinedRepository(const std::string& quarantinedPath, const std::string& originalPath,
                                  const std::string& quarantineParent, const TDirectoryIdentities& expected);

// Removes the folder when it is empty; anything else leaves it.
void RemoveEmptyDirectory(const std::string& path);

// Moves the quarantined repository into the Trash, its .trashinfo naming
// the original path. Refused (ERROR_RETRY) unless the quarantined folder and
// its ".git" are still the expected ones, paths included.
DWORD MoveQuarantinedRepositoryToTrash(const std::string& quarantinedPath, const std::string& originalPath,
                                       const TDirectoryIdentities& expected);

} // namespace bh
