#include "main/widgets/volume_access_dialog.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/shell_actions.h"
#include "platform/desktop_shell.h"

#include <QMessageBox>

namespace bh {

namespace {

constexpr const char* kCategory = "BitLocker";

} // namespace

bool EnsureVolumeAccessible(QWidget* parent, TScanTarget& target) {
    const std::string path = target.RootPath;
    std::string fileSystem = target.FileSystemName;
    if (!fileSystem.empty()) {
        LogDiagnostic(kCategory, "Windows can access the volume; no lock query is needed. Path=" +
                                     Quoted(path) + "; FileSystem=" + Quoted(fileSystem));
        return true;
    }
    LogDiagnostic(kCategory, "Windows cannot access the volume before the scan. Path=" + Quoted(path));
    for (;;) {
        // No BitLocker unlock dialog here: the file manager is asked to mount or open the drive.
        // Without xdg-open the file manager is asked over D-Bus, unawaited: the
        // text then asks the user to open the drive.
        const bool fileManagerOpened = OpenWithDefaultApplication(path) == ERROR_SUCCESS;
        if (!fileManagerOpened)
            ShowInFileManagerUnawaited(path);
        std::string text = "Brenhavel cannot access drive " + path +
                           ". It may be locked, disconnected or not ready.\r\n\r\n";
        text += fileManagerOpened
                    ? "The File Manager was opened. After the drive is accessible, click Retry."
                    : "Open the drive in the File Manager. After the drive is accessible, click "
                      "Retry.";
        QMessageBox::StandardButton answer =
            QMessageBox::information(parent, QStringLiteral("Drive is not accessible"),
                                     QString::fromStdString(text), QMessageBox::Retry | QMessageBox::Cancel);
        if (answer != QMessageBox::Retry) {
            LogDiagnostic(kCategory,
                          "User cancelled the scan while the volume was inaccessible. Path=" + Quoted(path));
            return false;
        }
        target = MakeScanTarget(path);
        fileSystem = target.FileSystemName;
        if (!fileSystem.empty()) {
            LogDiagnostic(kCategory, "Windows can access the volume after retry. Path=" + Quoted(path) +
                                         "; FileSystem=" + Quoted(fileSystem));
            return true;
        }
        LogDiagnostic(kCategory, "Windows still cannot access the volume after retry. Path=" + Quoted(path));
    }
}

} // namespace bh
