#pragma once
// Users of the machine: the current user's id and the password database.

#include "platform/acting_user.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// The real user id of the process.
uint32_t GetCurrentUserId();

// The login name and home folder of a user id; "" when the password
// database knows no such user.
std::string GetUserNameOfId(uint32_t uid);
std::string GetHomeFolderOfId(uint32_t uid);
// The primary group of a user id; 0 when the password database knows no such user.
uint32_t GetPrimaryGroupOfId(uint32_t uid);

// UID_MIN of a login.defs text: the least uid of a regular user; 1000 when
// the text sets none (or sets no decimal number).
uint32_t ParseLoginDefsUidMin(std::string_view text);
// The same of /etc/login.defs; 1000 when it cannot be read.
uint32_t GetUidMin();

// Whether a user other than `uid` belongs to the group: named among its
// members, or with it as their primary group. True when the group database
// cannot be read.
bool GroupHasMembersBesides(uint32_t gid, uint32_t uid);

// Whether the user may read the file at the path by its permission bits:
// every folder on the way searchable, the file readable (links resolved).
// False when the path cannot be resolved. Access control lists are not read.
bool MayUserRead(const std::string& path, const TProcessIdentity& user);
// Whether the permission bits of `name` in the folder open on dirFd (an
// empty name: of dirFd itself, never following a link) give the user every
// one of `access` (4 read, 2 write, 1 search); true for root. Access control
// lists are not read.
bool MayUserAccessAt(int dirFd, const char* name, const TProcessIdentity& user, uint32_t access);

// The owner of `name` in the folder open on dirFd (an empty name: of dirFd
// itself), without following a symbolic link.
DWORD GetOwnerIdAt(int dirFd, const char* name, uint32_t& uid);
// The same for the group.
DWORD GetGroupIdAt(int dirFd, const char* name, uint32_t& gid);

} // namespace bh
