/*
 * Builds two modal message boxes that share an "Always start" check box and differ in what becomes
 * of it. The question reads the stored option, hands the final state back to its caller and saves
 * nothing itself. The failure notice turns a Win32 error code into a message and writes the
 * option, but just when it is closed with its OK button.
 */
#include "main/widgets/elevation_dialogs.h"

#include "foundation/diagnostic_log.h"
#include "main/startup.h"
#include "platform/win32_error.h"

#include <QCheckBox>
#include <QPushButton>

namespace bh {

namespace {

constexpr const char* kAlwaysStartText = "Always start Brenhavel as administrator";

} // namespace

QMessageBox::StandardButton ShowElevationPrompt(QWidget* parent, const std::string& fileSystemName,
                                                bool& alwaysStart) {
    // The caller's value is overwritten by the stored option before the box opens, so the
    // parameter serves purely as output.
    alwaysStart = IsAlwaysStartAsAdministrator();
    QMessageBox box(QMessageBox::Information, QString::fromStdString(GetApplicationTitle()),
                    QString::fromStdString("Restart as Administrator to scan " + fileSystemName + " drive"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setInformativeText(QStringLiteral(
        "Brenhavel can scan this drive much faster by reading its filesystem metadata directly, but that "
        "requires administrator privileges.\n\nBrenhavel will only access the volume in read-only mode and "
        "will "
        "not make any changes.\n\nWould you like to restart Brenhavel as administrator?"));
    auto* check = new QCheckBox(QString::fromUtf8(kAlwaysStartText), &box);
    check->setChecked(alwaysStart);
    box.setCheckBox(check);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    int result = box.exec();
    // Read whichever button closed the box, so the caller sees the state after a Cancel too and
    // decides whether it counts.
    alwaysStart = check->isChecked();
    if (result == QMessageBox::Yes || result == QMessageBox::No)
        return static_cast<QMessageBox::StandardButton>(result);
    return QMessageBox::Cancel;
}

void ShowElevationFailure(QWidget* parent, DWORD errorCode) {
    // Windows reports ERROR_CANCELLED when the user turns the elevation prompt down. That is a
    // choice and not a failure, so it gets a milder title, no log line and no details.
    bool declined = errorCode == ERROR_CANCELLED;
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(GetApplicationTitle()),
                    declined ? QStringLiteral("Administrator startup was canceled")
                             : QStringLiteral("Brenhavel could not start as administrator"),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(QStringLiteral("Brenhavel will continue without administrator privileges."));
    if (!declined && errorCode != 0) {
        // The code to the log, its cause in words on the screen.
        LogDiagnostic("Elevation", "Start as administrator failed: error " + std::to_string(errorCode));
        box.setDetailedText(QString::fromStdString(DescribeFailureCause(HResultFromWin32(errorCode))));
    }
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    // Escape closes the notice without counting as OK.
    QPushButton* escape = box.addButton(QMessageBox::Cancel);
    escape->hide();
    box.setEscapeButton(escape);
    box.setDefaultButton(ok);
    auto* check = new QCheckBox(QString::fromUtf8(kAlwaysStartText), &box);
    // Starts checked regardless of the stored option, so a plain OK switches the option on.
    check->setChecked(true);
    box.setCheckBox(check);
    box.exec();
    if (box.clickedButton() == ok)
        SetAlwaysStartAsAdministrator(check->isChecked());
}

} // namespace bh
