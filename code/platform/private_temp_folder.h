#pragma once
// A folder of our own below the temporary folder (or another), made with mode 0700 under
// a name nobody can guess, so another user can neither read what we put
// there nor plant a file or link under a name we use. It goes, with the
// files put into it, when the object goes.

#include "platform/win32_error.h"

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

    // Removes the entries directly inside (links are not followed), the
    // folders among them with their own entries, and the folder.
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
};

} // namespace bh
