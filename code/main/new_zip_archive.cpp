/*
 * Creates the empty ZIP file and hands it back in a shared record that owns the file until Taken
 * is set. If creation fails, the record carries the reason and possibly a Desktop path to try
 * next. Dropping the last reference to an untaken archive deletes its file.
 */
#include "main/new_zip_archive.h"

#include "fileops/unique_file_name.h"
#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "main/zip_archive_name.h"
#include "platform/exceptions.h"

namespace bh {

TNewZipArchive::~TNewZipArchive() {
    if (!Made || Taken)
        return;
    try {
        // The identity is copied into the thread, because this object is gone before the thread
        // may run.
        StartDetachedThread([made = *Made] { DeleteZipFileIfUnchanged(made); });
    } catch (...) {
        LogDiagnostic("Zip", DescribeException(std::current_exception()));
    }
}

std::shared_ptr<TNewZipArchive> MakeNewZipArchive(const std::string& name,
                                                  const std::vector<std::string>& selectedFolders,
                                                  TZipArchivePlace place) {
    auto archive = std::make_shared<TNewZipArchive>();
    try {
        archive->Path = place == TZipArchivePlace::zapDesktop ? name : MakeUniqueFileName(name);
        archive->Made = CreateNewEmptyZipFile(archive->Path);
        return archive;
    } catch (const std::exception& e) {
        // A failed creation leaves no file behind: nothing to delete.
        archive->Failure = e.what();
    }
    // The Desktop is itself the fallback, so a failure there offers no further place.
    if (place == TZipArchivePlace::zapDesktop)
        return archive;
    try {
        const std::string alternative = GetDesktopZipFileName(archive->Path);
        // The same path would only fail again, so Alternative stays empty then.
        if (alternative != archive->Path) {
            archive->Alternative = alternative;
            archive->DesktopInsideSelection =
                !alternative.empty() && IsDesktopInsideSelection(alternative, selectedFolders);
        }
    } catch (const std::exception& e) {
        // Failure keeps the reason of the first attempt; this second problem goes to the log
        // alone.
        LogDiagnostic("Zip", std::string("No Desktop alternative: ") + e.what());
    }
    return archive;
}

} // namespace bh
