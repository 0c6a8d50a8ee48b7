#pragma once
// Publishing a finished file safely: a private new file beside its
// destination, written only through the descriptor of its exclusive
// creation, flushed to the disk and renamed onto the destination within the
// folder held open since then. A link or another file put under either name
// meanwhile is never written, followed or published.

#include "platform/file_stream.h"
#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <memory>
#include <string>
#include <string_view>

namespace bh {

class TPrivateNewFile final : public TFileStream {
public:
    // Creates the empty file `path` for its owner only (0600), open for
    // reading and writing; never an existing entry and never through a
    // symbolic link (ERROR_FILE_EXISTS then).
    static DWORD Create(const std::string& path, std::unique_ptr<TPrivateNewFile>& file);

    // Flushes the file, renames it onto `destinationName` (a name in its own
    // folder, replacing the entry there), then flushes the folder so that the
    // rename survives a crash. ERROR_RETRY, with nothing renamed, when the
    // file's own name no longer leads to it.
    DWORD Publish(const std::string& destinationName);
    // Removes the file's name while that still leads to this file; nothing
    // once it was published.
    void Discard();
    bool IsPublished() const { return fPublished; }

private:
    TPrivateNewFile(TUniqueFd folder, TUniqueFd fd, std::string path, std::string name);
    bool NameLeadsHere() const;

    TUniqueFd fFolder;
    std::string fName;
    bool fPublished = false;
};

// The same steps by name, for a writer that opens the file again itself:
// creates the empty file `path` as TPrivateNewFile::Create does, then closes it.
DWORD CreatePrivateNewFile(const std::string& path);
// Flushes the regular file to the disk (opened without following a link or
// waiting; ERROR_ACCESS_DENIED for anything else).
DWORD FlushFileToDisk(const std::string& path);
// Renames `from` onto `to`, replacing a file there, then flushes the folder
// of `to` so that the rename itself survives a crash.
DWORD ReplaceFileDurably(const std::string& from, const std::string& to);
// Sets the permission bits of the regular file, opened as FlushFileToDisk opens it.
DWORD SetFileMode(const std::string& path, uint32_t mode);

// Writes the whole file: a private new file beside it, named
// "<name>.<random hex>.tmp", written, given the permission bits `mode` and
// published onto `path` as TPrivateNewFile publishes. A failure removes the
// temporary file and leaves `path` as it was.
DWORD WriteFileDurably(const std::string& path, std::string_view bytes, uint32_t mode);

// The permission bits a new file takes when it replaces `target`: the
// target's own when it is a regular file, else 0666 less the process's umask.
uint32_t ReplacementFileMode(const std::string& target);

// Removes the file (a symbolic link as itself); a missing file is ERROR_FILE_NOT_FOUND.
DWORD DeleteFileByPath(const std::string& path);

} // namespace bh
