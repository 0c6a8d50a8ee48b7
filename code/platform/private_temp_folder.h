#pragma once
// A folder of our own below the temporary folder (or another), made with mode 0700 under
// a name nobody can guess, so another user can neither read what we put
// there nor plant a file or link under a name we use. It goes, with the
// files put into it, when the object goes.

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

class TPrivateTempFolder {
public:
    // Makes "<temporary folder>/<prefix>XXXXXX"; the Win32 code of a failure.
    static DWORD Create(const std::string& prefix, std::unique_ptr<TPrivateTempFolder>& folder);
    // The same in `parent`, for work too large for the temporary folder
    // (often a small file system in memory).
    static DWORD CreateIn(const std::string& parent, const std::string& prefix,
                          std::unique_ptr<TPrivateTempFolder>& folder);
    // Makes the folder as Create does and holds it (an exclusive lock on it)
    // while the object lives, so that RemoveLeftovers, in this program or
    // another, leaves it alone.
    static DWORD CreateHeld(const std::string& prefix, std::unique_ptr<TPrivateTempFolder>& folder);
    // Removes the folders "<temporary folder>/<prefix>*" that nobody holds,
    // left by a program that ended without removing them, and whose owner
    // `isOwnerAccepted` accepts. Files and links of such names stay.
    static void RemoveLeftovers(const std::string& prefix,
                                const std::function<bool(uint32_t owner)>& isOwnerAccepted);

    // Removes the entries inside (links are not followed), three folder
    // levels deep, and the folder.
    ~TPrivateTempFolder();
    TPrivateTempFolder(const TPrivateTempFolder&) = delete;
    TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;

    const std::string& GetPath() const { return fPath; }
    // The path of a name inside the folder.
    std::string FilePath(const std::string& name) const { return fPath + "/" + name; }
    // The folder and its files stay on disk when the object goes (a program
    // that ends while another still writes there).
    void KeepOnDisk() { fKeep = true; }

private:
    explicit TPrivateTempFolder(std::string path) : fPath(std::move(path)) {}

    std::string fPath;
    bool fKeep = false;
    TUniqueFd fHeld; // the folder, locked, when it was made held
};

} // namespace bh
