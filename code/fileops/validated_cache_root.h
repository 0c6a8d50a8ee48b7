#pragma once
// A cache folder whose contents are about to be deleted, pinned from "/"
// down: every directory of its chain is held open, none is a symbolic link,
// and the folder is none that must never be emptied as a cache ("/", the
// root of a mounted file system, the home folder and every folder above it,
// the system's top-level folders).

#include "platform/safe_directory_path_pin.h"

#include <memory>
#include <string>
#include <vector>

namespace bh {

// Why a folder is never emptied as a cache, whoever asks.
enum TProtectedFolderKind {
    pfNone,
    pfFileSystemRoot,
    pfMountRoot,
    pfHomeFolder,
    pfHomeAncestor, // a folder that holds the home folder (/home, /var/home)
    pfSystemFolder, // a top-level folder of "/": usr, etc, var, bin, lib*, opt, srv, boot, root
};

struct TValidatedCacheRoot {
    explicit TValidatedCacheRoot(std::string path) : Path(std::move(path)) {}

    std::string Path;                           // normalised
    std::unique_ptr<TSafeDirectoryPathPin> Pin; // the chain, held open; empty when pinning failed
    bool Accepted = false;                      // passed the first validation pass
    TProtectedFolderKind Protection = pfNone;   // set when pinning refused a protected folder
};

using TValidatedCacheRootList = std::vector<std::unique_ptr<TValidatedCacheRoot>>;

// Pins the chain of Root.Path. False, with no pin, when a directory of the
// chain is missing, a symbolic link, not a directory or cannot be opened,
// when Path is not the normalised form of the folder pinned, and when the
// folder is protected (Protection set, one log line).
bool PinValidatedCacheRoot(TValidatedCacheRoot& root);

// True when the root is pinned and every name of its chain still leads to
// the directory pinned.
bool VerifyValidatedCacheRoot(const TValidatedCacheRoot& root);

// Which protection, if any, covers the pinned folder.
TProtectedFolderKind GetProtectedFolderKind(const TSafeDirectoryPathPin& pin);

// "the file-system root", "a mount root", "the home folder", "a folder above
// the home folder", "a system folder" ("" for pfNone).
std::string DescribeProtectedFolder(TProtectedFolderKind kind);

} // namespace bh
