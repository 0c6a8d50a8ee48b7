#include "main/widgets/volume_access_dialog.h"

#include "foundation/shell_actions.h"
#include "platform/desktop_shell.h"

#include <QMessageBox>

namespace bh {

bool AskToRetryInaccessibleVolume(QWidget* parent, const std::string& path) {
    // No BitLocker unlock dialog here: the file manager is asked to mount or open the drive.
    // Without xdg-open the file manager is asked over D-Bus, unawaited: the
    // text then asks the user to open the drive.
    const bool fileManagerOpened = OpenWithDefaultApplication(path) == ERROR_SUCCESS;
    if (!fileManagerOpened)
        ShowInFileManagerUnawaited(path);
    std::string text =
        "Brenhavel cannot access drive " + path + ". It may be locked, disconnected or not ready.\r\n\r\n";
    text += fileManagerOpened ? "The File Manager was opened. After the drive is accessible, click Retry."
                              : "Open the drive in the File Manager. After the drive is accessible, click "
                                "Retry.";
    return QMessageBox::information(parent, QStringLiteral("Drive is not accessible"),
                                    QString::fromStdString(text),
                                    QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
}

} // namespace bh
