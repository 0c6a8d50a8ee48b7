/*
 * Expands the selected paths into one flat list of targets, then sets or clears the compression
 * flag on each through a pinned folder handle. Collection finishes before the first flag changes,
 * so cancelling during it leaves everything as it was. A failure on a single target is raised as
 * an exception, and the caller's error handler decides whether the run goes on. The returned list
 * holds just the targets whose change succeeded.
 */
#include "fileops/file_compression.h"

#include "platform/compression_flag.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/safe_directory_path_pin.h"

namespace bh {

namespace {

// Returns a pin or throws. The text for a link is used as it stands, while the other gets the
// folder and the system's message appended, as in: Could not safely open directory "/a/b":
// followed by the reason.
std::unique_ptr<TSafeDirectoryPathPin> PinFolder(const std::string& folder, const std::string& reparseText,
                                                 const std::string& failureText) {
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    if (TSafeDirectoryPathPin::TryCreate(folder, pin, isReparsePoint, errorCode))
        return pin;
    if (isReparsePoint)
        throw EInOutError(reparseText, ERROR_CANT_RESOLVE_FILENAME);
    throw EInOutError(failureText + " \"" + folder + "\": " + SysErrorMessage(errorCode), errorCode);
}

} // namespace

// A folder goes in itself, followed by the files and then the folders found below it. A path that
// is neither file nor folder adds nothing and raises nothing.
void CollectCompressionTargets(const std::string& path, std::vector<std::string>& targets,
                               const TIsCancelledFunc& isCancelled) {
    if (FileExists(path)) {
        targets.push_back(path);
    } else if (DirectoryExists(path)) {
        targets.push_back(path);
        auto tree = EnumerateSafeDirectoryTree(path, isCancelled);
        targets.insert(targets.end(), tree->Files.begin(), tree->Files.end());
        targets.insert(targets.end(), tree->Folders.begin(), tree->Folders.end());
    }
}

// The format only decides between on and off: any value but COMPRESSION_FORMAT_NONE sets the flag.
void SetPathCompression(const std::string& path, uint16_t format) {
    bool compress = format != COMPRESSION_FORMAT_NONE;
    DWORD e = ERROR_SUCCESS;
    if (DirectoryExists(path)) {
        auto pin = PinFolder(path, "Refusing to compress reparse-point directory: " + path,
                             "Could not safely open directory");
        // The handle belongs to the pin, so the pin has to live until this call is done.
        e = SetCompressionFlag(pin->GetHandle(), compress);
    } else if (FileExists(path)) {
        std::string full = NormalizeDirectoryPath(path);
        // A file is reached through its parent: for /a/b.txt the folder /a is pinned and the flag
        // set on b.txt inside it.
        auto pin = PinFolder(ExtractFileDir(full),
                             "Refusing to compress a file through a reparse-point path: " + path,
                             "Could not safely open file parent");
        e = SetCompressionFlagAt(pin->GetHandle(), ExtractFileName(full).c_str(), compress);
        // The pin covers only the parent, so a link in the last part of the path shows up here and
        // gets its own message.
        if (e == ERROR_CANT_RESOLVE_FILENAME)
            throw EInOutError("Refusing to compress reparse point: " + path, e);
    } else {
        // Also reached when a collected target disappears before its turn.
        throw Exception(path + " does not exist");
    }
    if (e != ERROR_SUCCESS)
        RaiseOSError(e);
}

// The progress object is used without a test and must not be null; onError may be empty. When
// compressing, one path on a file system without support fails the call before anything changes.
std::vector<std::string> SetFileCompression(const std::vector<std::string>& paths, bool compress,
                                            const IProgressCallbackPtr& progress,
                                            const TFileErrorFunc& onError) {
    std::vector<std::string> changed;
    // Said once for the selection, not once for every file below it.
    if (compress)
        for (const std::string& path : paths)
            if (!FileSystemCompressesFiles(path))
                throw ECompressionNotSupported(kCompressionNotSupportedText);
    progress->SetLine(1, "Retrieving the list of files and folders..", false);
    std::vector<std::string> targets;
    try {
        for (const std::string& path : paths) {
            if (progress->HasUserCancelled())
                return changed;
            CollectCompressionTargets(path, targets, [&] { return progress->HasUserCancelled(); });
        }
    } catch (const EAbort&) {
        // A cancelled tree walk ends like a cancel between paths, with an empty list. Other
        // exceptions from collecting go to the caller, not to onError.
        return changed;
    }

    uint16_t format = compress ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
    std::string verb = compress ? "Compressing" : "Decompressing";
    progress->SetLine(1, verb + " files and folders.", false);
    progress->SetLine(2, verb + " file", false);
    auto count = static_cast<uint32_t>(targets.size());
    progress->SetProgress(0, count);
    for (uint32_t i = 0; i < count; ++i) {
        if (progress->HasUserCancelled())
            return changed;
        progress->SetLine(3, targets[i], true);
        // Reports the targets already dealt with: the third of four shows 2 of 4.
        progress->SetProgress(i, count);
        try {
            SetPathCompression(targets[i], format);
            changed.push_back(targets[i]);
        } catch (const Exception& e) {
            // Without a handler the first failure ends the run, and the list of targets changed so
            // far is lost with it.
            if (!onError)
                throw;
            // False stops and returns what has changed so far; true leaves this target out and
            // goes on to the next.
            if (!onError(e, targets[i]))
                return changed;
        }
    }
    return changed;
}

} // namespace bh
