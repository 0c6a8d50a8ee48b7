/*
 * Packs selected files and folders into a ZIP archive and sums up the sizes in an existing one.
 * ZipFiles gathers a list of paths without duplicates, takes the archive itself out of it, checks
 * and registers each file with the writer, and then has the writer produce the archive. File
 * contents are read in that last step, through one reader per entry, so a file can fail twice:
 * when it is added or when it is read. Both failures go through AskToGoOn, and cancelling travels
 * as EAbort up to ZipFiles, which returns 0.
 */
#include "fileops/zip_files.h"

#include "foundation/diagnostic_log.h"
#include "foundation/safe_directory_tree.h"
#include "foundation/size_format.h"
#include "fileops/zip_entry_header.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/zip_archive_reader.h"
#include "platform/zip_archive_writer.h"

#include <unordered_map>
#include <unordered_set>

namespace bh {

namespace {

constexpr const char* kCategory = "ZipFiles";

// The end-of-central-directory record of an archive without entries.
constexpr char kEmptyZipArchive[22] = {0x50, 0x4B, 0x05, 0x06};

// A file that turned into a symbolic link (or whose folder chain did) after
// it was listed: skipped, not an error.
class EBecameReparsePoint : public EInOutError {
public:
    using EInOutError::EInOutError;
};

void LogSkipped(const std::string& what, const std::string& path) {
    LogDiagnostic(kCategory, what + " Path=\"" + path + "\"");
}

// EAbort passes through AskToGoOn without a question to the user, so a cancelled run is not
// mistaken for a failed file.
void CheckCancelled(const IProgressCallbackPtr& progress) {
    if (progress->HasUserCancelled())
        throw EAbort("Operation cancelled");
}

// Opens a file to be packed, to check it or to read it when the archive is written.
TReadOnlyFile OpenPackedFile(const std::string& path, TFileStatus* status = nullptr) {
    TReadOnlyFile file;
    DWORD e = file.Open(path, rpSequential, status);
    // This error gets its own type so that AskToGoOn can skip the file without calling OnError;
    // other errors are put to the caller.
    if (e == ERROR_CANT_RESOLVE_FILENAME)
        throw EBecameReparsePoint(path, e);
    if (e != ERROR_SUCCESS)
        throw EInOutError("Could not safely open file \"" + path + "\": " + SysErrorMessage(e), e);
    return file;
}

// Reads one file while the archive is written, showing its path, its place
// in the list and the position reached in it.
class TPackedFileReader : public IZipEntryReader {
public:
    TPackedFileReader(std::string path, uint32_t index, uint32_t count, IProgressCallbackPtr progress)
        : fPath(std::move(path)), fIndex(index), fCount(count), fProgress(std::move(progress)) {}

    void Open() override {
        fProgress->SetLine(3, fPath, true);
        fProgress->SetProgress(fIndex, fCount);
        // The position starts over on each opening, because the archive may be written again after
        // another entry failed, and this file must then be read from its first byte.
        fPosition = 0;
        fShownPosition.clear();
        fFile = OpenPackedFile(fPath);
    }

    size_t Read(void* buffer, size_t count) override {
        size_t read = 0;
        if (DWORD e = fFile.ReadAt(fPosition, buffer, count, read))
            throw EInOutError("Could not read file \"" + fPath + "\": " + SysErrorMessage(e), e);
        fPosition += static_cast<int64_t>(read);
        std::string shown = FormatByteSize(fPosition);
        // The line is sent again only when the formatted size reads differently, which spares the
        // progress window an update for each small block.
        if (shown != fShownPosition) {
            fShownPosition = std::move(shown);
            fProgress->SetLine(2, "Zipping file (" + fShownPosition + ")", false);
        }
        return read;
    }

    void Close() override { fFile.Close(); }

private:
    std::string fPath;
    uint32_t fIndex;
    uint32_t fCount;
    IProgressCallbackPtr fProgress;
    TReadOnlyFile fFile;
    int64_t fPosition = 0;
    std::string fShownPosition;
};

// The selected files and the files below the selected folders, each once.
std::vector<std::string> CollectFiles(const std::vector<std::string>& files,
                                      const IProgressCallbackPtr& progress) {
    progress->SetLine(1, "Retrieving the list of files and folders..", false);
    std::vector<std::string> list;
    std::unordered_set<std::string> listed;
    auto add = [&](const std::string& path) {
        // A file selected by itself and also found below a selected folder is kept once, at the
        // place where it was first met.
        if (listed.insert(path).second)
            list.push_back(path);
    };
    for (const std::string& selected : files) {
        CheckCancelled(progress);
        std::string path = NormalizeDirectoryPath(selected);
        if (FileExists(selected)) {
            std::unique_ptr<TSafeDirectoryPathPin> pin;
            TUniqueFd handle;
            TFileStatus status;
            bool isReparsePoint = false;
            DWORD errorCode = ERROR_SUCCESS;
            // The opening is a test: the pin and the handle are released at the end of this block,
            // and the file is opened again when it is added and when it is read.
            if (TryOpenFileBelowPinnedParent(path, 0, pin, handle, status, isReparsePoint, errorCode))
                add(path);
            else
                LogSkipped("Skipped reparse-point file.", selected);
        } else if (!DirectoryExists(selected)) {
            throw EInOutError("\"" + selected + "\" is not found", ERROR_FILE_NOT_FOUND);
        } else {
            auto tree = EnumerateSafeDirectoryTree(path, [&] { return progress->HasUserCancelled(); });
            for (const std::string& file : tree->Files)
                add(file);
        }
    }
    return list;
}

// Leaves out the archive itself when it lies in a packed folder.
void LeaveOutArchive(std::vector<std::string>& list, const std::string& zipFileName,
                     const IProgressCallbackPtr& progress) {
    std::string archive = ResolveFinalPath(zipFileName);
    std::string archiveName = ExtractFileName(archive);
    // Going from the back lets an entry be erased without shifting those still to be visited.
    for (size_t i = list.size(); i-- > 0;) {
        CheckCancelled(progress);
        // The names are compared first, so that only files named like the archive have their path
        // resolved. The resolved paths then decide, since the same file may be reached by another
        // route.
        if (ExtractFileName(list[i]) == archiveName && ResolveFinalPath(list[i]) == archive) {
            LogSkipped("Skipped the destination archive in its source tree.", list[i]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// True to go on after a file failed; an abort, and any failure without
// OnError, propagates.
bool AskToGoOn(const TFileErrorFunc& onError, const std::string& path) {
    try {
        // Rethrows the exception being handled in order to sort it by type, so this function must
        // be called from inside a catch block; with no exception in flight the program would
        // terminate. EBecameReparsePoint has to be caught before std::exception, its base.
        throw;
    } catch (const EAbort&) {
        throw;
    } catch (const EBecameReparsePoint&) {
        LogSkipped("Skipped file that became a reparse point.", path);
        return true;
    } catch (const std::exception& e) {
        if (!onError)
            throw;
        return onError(e, path);
    }
}

class TZipRun {
public:
    TZipRun(const std::string& zipFileName, const IProgressCallbackPtr& progress,
            const TFileErrorFunc& onError)
        : fWriter(zipFileName, [progress] { return progress->HasUserCancelled(); }), fProgress(progress),
          fOnError(onError) {}

    // Checks each file and adds it; false when the run is abandoned.
    bool AddFiles(std::vector<std::string> list, const std::string& baseFolder) {
        // The list stays unchanged from here on: fEntries and the readers refer to files by their
        // index in it, also after an entry was dropped.
        fList = std::move(list);
        auto count = static_cast<uint32_t>(fList.size());
        fProgress->SetLine(1, "Zipping files and folders.", false);
        fProgress->SetLine(2, "Zipping file", false);
        fProgress->SetProgress(0, count);
        for (uint32_t i = 0; i < count; ++i) {
            CheckCancelled(fProgress);
            try {
                AddFile(i, MakeZipEntryName(fList[i], baseFolder));
            } catch (...) {
                if (!AskToGoOn(fOnError, fList[i]))
                    return false;
            }
        }
        return true;
    }

    // Writes the archive; a file that fails while it is read is offered to
    // OnError and, when skipped, the archive is written again without it.
    int32_t Write() {
        // Each failed pass takes one entry out, so the loop ends. With three entries of which one
        // fails and is skipped, the second pass writes two and returns 2. When none is left, the
        // writer is not asked to close and the result is 0.
        while (!fEntries.empty()) {
            switch (fWriter.Close()) {
            case zcWritten:
                return static_cast<int32_t>(fEntries.size());
            case zcCancelled:
                return 0;
            case zcEntryFailed:
                break;
            }
            uint64_t index = fWriter.GetFailedEntry();
            try {
                // The error was stored by the writer; throwing it again here makes it the current
                // exception, which AskToGoOn needs.
                std::rethrow_exception(fWriter.GetEntryError());
            } catch (...) {
                if (!AskToGoOn(fOnError, fList[fEntries.at(index)]))
                    return 0;
            }
            // The entry leaves the writer and the map together, since the size of the map is the
            // number of files reported as added.
            fWriter.Remove(index);
            fEntries.erase(index);
        }
        return 0;
    }

private:
    void AddFile(uint32_t i, const std::string& entryName) {
        const std::string& path = fList[i];
        TFileStatus status;
        // The returned file is dropped at once, which closes it; the call proves that the file can
        // be opened and fills the status for the header. Keeping it open would cost one descriptor
        // for each listed file until the archive is written.
        OpenPackedFile(path, &status);
        TZipEntryHeader header;
        header.Name = entryName;
        FileTimeToDosDateTime(status.LastWriteTime, header.DosDate, header.DosTime);
        header.ExternalAttributes =
            SynthesizeFileAttributes(ExtractFileName(path), status.Kind, status.Mode, status.Size,
                                     status.AllocatedSize, status.Attributes & FILE_ATTRIBUTE_COMPRESSED);
        header.Size = status.Size;
        auto reader =
            std::make_unique<TPackedFileReader>(path, i, static_cast<uint32_t>(fList.size()), fProgress);
        // The index given by the writer is the key, because a failed entry is later reported by
        // that index and must lead back to its path.
        fEntries[fWriter.Add(header, std::move(reader))] = i;
    }

    TZipArchiveWriter fWriter;
    IProgressCallbackPtr fProgress;
    // A reference to the caller's function, which must outlive the run.
    const TFileErrorFunc& fOnError;
    std::vector<std::string> fList;
    std::unordered_map<uint64_t, uint32_t> fEntries; // archive index -> list index
};

} // namespace

void CreateEmptyZipFile(const std::string& fileName) {
    std::string path = NormalizeDirectoryPath(fileName);
    ForceDirectories(ExtractFileDir(path));
    // The length is passed explicitly because the record contains zero bytes; built from the
    // pointer alone, the string would end at the first of them, after four bytes.
    if (DWORD e = WriteFileBytesAtomic(path, std::string(kEmptyZipArchive, sizeof(kEmptyZipArchive))))
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(e));
}

int32_t ZipFiles(const std::string& zipFileName, const std::string& rootFolder,
                 const std::vector<std::string>& files, const IProgressCallbackPtr& progress,
                 const TFileErrorFunc& onError) {
    try {
        if (!FileExists(zipFileName)) {
            progress->SetLine(1, "Creating zip file", false);
            ForceDirectories(ExtractFileDir(NormalizeDirectoryPath(zipFileName)));
        }
        TZipRun run(zipFileName, progress, onError);
        std::vector<std::string> list = CollectFiles(files, progress);
        LeaveOutArchive(list, zipFileName, progress);
        // The base comes from the selection and not from the collected list, so a selected
        // folder's own name stays in the entry names: selecting "/a/b" with no root folder names
        // its file "b/c.txt".
        if (!run.AddFiles(std::move(list), GetZipBaseFolder(rootFolder, files)))
            return 0;
        return run.Write();
    } catch (const EAbort&) {
        return 0;
    }
}

bool GetZipArchiveTotals(const std::string& zipFileName, int64_t& compressedSize, int64_t& uncompressedSize,
                         int32_t& fileCount) {
    try {
        // The sizes are read before any output is set, so the caller's values stay untouched when
        // reading fails.
        std::vector<TZipEntrySizes> entries = ReadZipEntrySizes(zipFileName);
        compressedSize = 0;
        uncompressedSize = 0;
        for (const TZipEntrySizes& entry : entries) {
            compressedSize += static_cast<int64_t>(entry.CompressedSize);
            uncompressedSize += static_cast<int64_t>(entry.UncompressedSize);
        }
        fileCount = static_cast<int32_t>(entries.size());
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace bh
