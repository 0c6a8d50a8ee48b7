#pragma once
// How a finished export or report replaces its target in one step: it is
// written into a private new file "<32 hex digits>.tmp" beside the target
// (0600, created exclusively, never through a link), which one rename puts
// in place once complete; on every other way out the file is removed, so a
// failed or cancelled write leaves the target as it was.

#include <string>

namespace bh {

class TExportTemporaryFile {
public:
    // Creates the file in the folder of `Target` (made absolute). Raises
    // EOSError "Unable to create a temporary export file name" when no GUID
    // can be made, EFCreateError when the file cannot be created.
    explicit TExportTemporaryFile(const std::string& target);
    ~TExportTemporaryFile();
    TExportTemporaryFile(const TExportTemporaryFile&) = delete;
    TExportTemporaryFile& operator=(const TExportTemporaryFile&) = delete;

    const std::string& GetPath() const { return fPath; }
    const std::string& GetTarget() const { return fTarget; }

    // Gives the file a replaced target's permissions (else 0666 less the
    // umask), flushes it and renames it onto the target. Raises EOSError
    // "Unable to save "<target>": <reason>".
    void Publish();

private:
    std::string fTarget;
    std::string fPath;
    bool fPublished = false;
};

} // namespace bh
