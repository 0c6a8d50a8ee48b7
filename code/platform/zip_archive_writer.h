#pragma once
// Adds entries to a ZIP archive with libzip, deflating them. The archive's
// folder is pinned and the archive is opened without following a symbolic
// link; its existing entries are kept. Entries are read only when the archive
// is written: Close() writes the whole archive into a temporary file beside
// it and renames that over the archive once complete, so a cancelled or
// failed write changes nothing and never deletes a file.

#include "platform/safe_directory_path_pin.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

struct zip;

namespace bh {

// Where one entry's bytes come from while the archive is written: opened
// when the writer starts on the entry, read to its end, then closed. Any of
// them may raise; the writer stops and reports the entry (EAbort cancels).
class IZipEntryReader {
public:
    virtual ~IZipEntryReader() = default;
    virtual void Open() = 0;
    // Up to `count` bytes; 0 at the end.
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual void Close() = 0;
};

struct TZipEntryHeader {
    std::string Name;     // "/" between folders; UTF-8 names are marked so
    uint16_t DosDate = 0; // MS-DOS date and time of the last change
    uint16_t DosTime = 0;
    uint32_t ExternalAttributes = 0; // the file's Windows attribute bits
    uint64_t Size = 0;               // the size expected, which decides on Zip64 fields
    uint32_t DeflateLevel = 0;       // 1 (fastest) to 9 (smallest); 0 for libzip's default
};

enum TZipCloseResult : uint8_t {
    zcWritten,     // the archive is in place
    zcCancelled,   // cancelled: nothing changed
    zcEntryFailed, // an entry's reader raised: nothing changed; see GetFailedEntry
};

class TZipArchiveWriter {
public:
    // Pins the archive's folder and opens the archive, which need not exist.
    // Raises EInOutError "Could not reserve ZIP file ..." when the folder
    // cannot be pinned or the archive cannot be opened (a symbolic link
    // included), and "Could not open ZIP file ..." when it is no archive.
    // `isCancelled` is asked while the archive is written.
    TZipArchiveWriter(const std::string& archivePath, std::function<bool()> isCancelled);
    ~TZipArchiveWriter();
    TZipArchiveWriter(const TZipArchiveWriter&) = delete;
    TZipArchiveWriter& operator=(const TZipArchiveWriter&) = delete;

    // Adds an entry, replacing an existing one of the same name; returns its
    // index. Raises EInOutError when libzip refuses it.
    uint64_t Add(const TZipEntryHeader& header, std::unique_ptr<IZipEntryReader> reader);
    // Takes back an entry that Add made: the entry it replaced comes back.
    void Remove(uint64_t index);

    // Writes the archive. May be called again after zcEntryFailed (usually
    // after Remove). Raises EInOutError when writing fails otherwise.
    TZipCloseResult Close();
    // After zcEntryFailed: the entry and what its reader raised.
    uint64_t GetFailedEntry() const { return fFailedEntry; }
    std::exception_ptr GetEntryError() const { return fEntryError; }

    // Leaves the archive as it was.
    void Discard();

    const std::string& GetPath() const { return fPath; }

    // Called from libzip's callbacks.
    void RecordEntryFailure(uint64_t index, std::exception_ptr error);
    bool AskCancelled() noexcept;

private:
    std::string fPath;
    std::unique_ptr<TSafeDirectoryPathPin> fPin;
    zip* fArchive = nullptr;
    uint64_t fOriginalCount = 0;
    std::function<bool()> fIsCancelled;
    uint64_t fFailedEntry = 0;
    std::exception_ptr fEntryError;
};

} // namespace bh
