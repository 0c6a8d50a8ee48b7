#pragma once
// The items of the shared temporary folder that a clean-up may take: its
// top-level entries that belong to the user and are regular files or
// folders. Other users' items stay (the sticky bit forbids removing them),
// and symbolic links, sockets, FIFOs and devices are never taken, nor a
// folder with the sticky bit or writable by everybody (a shared one such as
// .X11-unix, whoever made it), the private temporary folder of a running
// service (systemd-private-*, snap-private-tmp) or an X server's display
// lock (".X0-lock").
// The overview's "Temporary files" row counts these, and the
// temporary-folder clean-up and its totals take the same selection; the
// user is the one the program acts for (GetActingUser).

#include "fileops/listed_item.h"
#include "fileops/untaken_entries.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// The items of `folder` (listed without following links) owned by `uid`, in
// listing order. ERROR_SUCCESS, or the Win32 code when the folder cannot be
// opened or listed (the items read before a failure are kept).
DWORD SelectOwnTempFolderItems(const std::string& folder, uint32_t uid, std::vector<TListedItem>& items);
// The same from the one listing, with the count of every top-level entry
// listed, whoever's (0 unless the whole folder was listed).
DWORD SelectOwnTempFolderItems(const std::string& folder, uint32_t uid, std::vector<TListedItem>& items,
                               int64_t& entryCount);
// The same in the folder open on folderFd; `untaken`, when given, counts
// the entries left out that are unreadable, sockets, FIFOs or devices.
DWORD SelectOwnTempFolderItemsIn(int folderFd, uint32_t uid, std::vector<TListedItem>& items,
                                 int64_t& entryCount, TUntakenEntries* untaken = nullptr);

} // namespace bh
