#include "overview/scan_data_export.h"

#include "overview/csv_export.h"
#include "overview/export_row_source.h"
#include "overview/xlsx_export.h"
#include "platform/directory_path.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/guid.h"
#include "platform/known_folders.h"

namespace bh {

namespace {

// The export's temporary file: removed on every way out but the one that
// puts it in place.
class TTemporaryExportFile {
public:
    explicit TTemporaryExportFile(std::string path) : fPath(std::move(path)) {}
    ~TTemporaryExportFile() {
        if (!fPath.empty())
            DeleteFileByPath(fPath);
    }
    TTemporaryExportFile(const TTemporaryExportFile&) = delete;
    TTemporaryExportFile& operator=(const TTemporaryExportFile&) = delete;

    const std::string& GetPath() const { return fPath; }
    void Published() { fPath.clear(); }

private:
    std::string fPath;
};

void PutInPlace(const std::string& temp, const std::string& target) {
    DWORD error = SetFileMode(temp, ReplacementFileMode(target));
    if (error == ERROR_SUCCESS)
        error = FlushFileToDisk(temp);
    if (error == ERROR_SUCCESS)
        error = ReplaceFileDurably(temp, target);
    if (error != ERROR_SUCCESS)
        throw EOSError("Unable to save \"" + target + "\": " + SysErrorMessage(error), error);
}

} // namespace

int32_t ExportScanData(const TScanDataExportOptions& Options, const IProgressCallbackPtr& Progress) {
    if (!Options.Root)
        throw EArgumentException("Export root is required");
    const std::string normalized = NormalizeDirectoryPath(Options.FileName);
    const std::string target = normalized.empty() ? Options.FileName : normalized;
    TGUID guid;
    if (!CreateGuid(guid))
        throw EOSError("Unable to create a temporary export file name", ERROR_GEN_FAILURE);
    const std::string tempPath = JoinPath(ExtractFileDir(target), GuidToHex(guid) + ".tmp");
    if (const DWORD error = CreatePrivateNewFile(tempPath))
        throw EFCreateError("Cannot create file \"" + tempPath + "\". " + SysErrorMessage(error));
    TTemporaryExportFile temp(tempPath);

    const IExportRowSourcePtr source = CreateExportRowSource(Options, Progress);
    if (Progress)
        Progress->SetLine(1, "Writing " + ExtractFileName(target), false);
    if (Options.Format == defCsv)
        WriteCsvExport(temp.GetPath(), *source, Progress);
    else
        WriteXlsxExport(temp.GetPath(), Options.SheetName, *source, Progress);
    if (IsCancelled(Progress))
        throw EAbort("Export cancelled");
    const int32_t skipped = source->GetSkippedOnlineOnlyFileCount();
    PutInPlace(temp.GetPath(), target);
    temp.Published();
    return skipped;
}

} // namespace bh
