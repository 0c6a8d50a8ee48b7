/*
 * Asks for a display name and a target file for a scan about to be saved, and hands both to a
 * callback; writing the scan is left to the caller. Open builds the dialog, fills it and returns
 * at once, so the outcome arrives only through the callback. Save checks the two fields, then the
 * disk, and closes the dialog only when the folder is there and replacing an existing file was
 * agreed to. The accepted full path is written back into the file name field, which is where the
 * callback's value is read from.
 */
#include "savedscans/widgets/save_scan_dialog.h"

#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "savedscans/save_scan_proposal.h"
#include "ui/theme_palette.h"
#include "ui/theme_state.h"
#include "ui/widgets/path_picker.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_colors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace bh {

namespace {

constexpr const char* kCaption = "Save Scan";

// The length is passed along, so the text does not end at an embedded zero byte.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The name part (after the last "/") holds a dot.
bool HasExtension(const std::string& fileName) {
    // Only the name part counts: "/data.d/monday" has no extension and gets ".scan" from Save,
    // while "monday.2" has one and stays as it is.
    const std::string name = ExtractFileName(fileName);
    return name.find('.') != std::string::npos;
}

} // namespace

TfrmSaveScanDialog::TfrmSaveScanDialog(QWidget* aOwner, const std::string& defaultFolder)
    : QDialog(aOwner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      fDefaultFolder(defaultFolder) {
    setWindowTitle(QString::fromUtf8(kCaption));
    auto* grid = new QGridLayout(this);
    auto* lblName = new QLabel(QStringLiteral("Name:"), this);
    edtName = new QLineEdit(this);
    // QLineEdit counts UTF-16 units, the same measure SetInitialValues cuts the proposed name by.
    edtName->setMaxLength(static_cast<int>(kMaxDisplayNameUnits));
    lblName->setBuddy(edtName);
    fLblNameHint = new QLabel(QStringLiteral("This name appears in the saved scans list."), this);
    SetWidgetTextColor(fLblNameHint, ToQColor(GetThemePalette().GrayTextColor));
    auto* lblFileName = new QLabel(QStringLiteral("Save as:"), this);
    edtFileName = new QLineEdit(this);
    lblFileName->setBuddy(edtFileName);
    btnChangeFile = new QPushButton(QStringLiteral("Browse..."), this);
    // Without autoDefault off here and on Cancel, either button would take over the Enter key from
    // Save while it has the focus.
    btnChangeFile->setAutoDefault(false);
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setAutoDefault(false);

    grid->addWidget(lblName, 0, 0);
    grid->addWidget(edtName, 0, 1, 1, 2);
    grid->addWidget(fLblNameHint, 1, 1, 1, 2);
    grid->addWidget(lblFileName, 2, 0);
    grid->addWidget(edtFileName, 2, 1);
    grid->addWidget(btnChangeFile, 2, 2);
    grid->setRowStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    setTabOrder(edtName, edtFileName);
    setTabOrder(edtFileName, btnChangeFile);
    setTabOrder(btnChangeFile, btnSave);
    setTabOrder(btnSave, btnCancel);

    connect(btnChangeFile, &QPushButton::clicked, this, [this] { btnChangeFileClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumSize(560, 180);
    resize(618, 182);
}

// `closed` must hold a function: it is called for Cancel and Escape too, then with nullopt.
void TfrmSaveScanDialog::Open(QWidget* aOwner, const TSaveScanDialogRequest& request,
                              std::function<void(const std::optional<TSaveScanChoice>& choice)> closed) {
    auto* dialog = new TfrmSaveScanDialog(aOwner, request.DefaultFolder);
    // The dialog owns itself from here on. It is still alive while `finished` is handled, so the
    // handler can read its fields.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetInitialValues(request.InitialName, request.InitialFileName);
    connect(dialog, &QDialog::finished, dialog, [dialog, closed = std::move(closed)](int result) {
        if (result == QDialog::Accepted)
            closed(TSaveScanChoice{dialog->GetDisplayName(), dialog->GetFileName()});
        else
            closed(std::nullopt);
    });
    dialog->open();
}

void TfrmSaveScanDialog::SetInitialValues(const std::string& initialName,
                                          const std::string& initialFileName) {
    edtName->setText(FromUtf8(std::string(Utf16Prefix(initialName, kMaxDisplayNameUnits))));
    edtFileName->setText(FromUtf8(initialFileName));
}

std::string TfrmSaveScanDialog::GetDisplayName() const {
    return Trim(ToUtf8(edtName->text()));
}

// Gives the field as it stands. After Save was accepted that is the normalized full path; before,
// it is whatever was typed.
std::string TfrmSaveScanDialog::GetFileName() const {
    return ToUtf8(edtFileName->text());
}

// Selects the whole proposed name, so typing replaces it. This needs SetInitialValues to have run
// before the dialog is shown.
void TfrmSaveScanDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    edtName->setFocus();
    edtName->selectAll();
}

void TfrmSaveScanDialog::btnChangeFileClick() {
    // An existing file is asked about by Save, once.
    PickPath(this,
             {.Mode = TPathPickerMode::SaveFile,
              .Title = "Choose Scan File",
              .InitialFolder = fDefaultFolder,
              .FileName = ToUtf8(edtFileName->text()),
              .PathLabel = "Scan filename:",
              .AcceptText = "Select",
              .NameFilters = {"Scan File (*.scan)"},
              .Overwrite = TPathPickerOverwrite::LeaveToCaller},
             [this](const TPickedPath& picked) { edtFileName->setText(FromUtf8(picked.Path)); });
}

// Each failed check leaves the dialog open with the typed text unchanged and, once its message is
// closed, puts the focus on the field concerned.
void TfrmSaveScanDialog::btnSaveClick() {
    // GetDisplayName trims, so a name of blanks alone is refused as well.
    if (GetDisplayName().empty()) {
        ShowOwnedMessageBox(this, kCaption, "Please enter a name for this scan.", mbiInformation);
        edtName->setFocus();
        return;
    }
    std::string fileName = Trim(ToUtf8(edtFileName->text()));
    if (fileName.empty()) {
        ShowOwnedMessageBox(this, kCaption, "Please enter a file name for this scan.", mbiInformation);
        edtFileName->setFocus();
        return;
    }
    // The extension comes before the path is normalized and looked up, so the question about
    // replacing concerns the file that is really meant: "monday" is looked up as "monday.scan".
    if (!HasExtension(fileName))
        fileName += ".scan";
    const std::string fullName = NormalizeDirectoryPath(fileName);
    const std::string folder = ExtractFileDir(fullName);
    if (fullName.empty()) {
        ShowOwnedMessageBox(this, kCaption, "The selected folder does not exist:\r\n" + folder, mbiWarning);
        edtFileName->setFocus();
        return;
    }
    // The saved-scans folder is made when a scan is saved into it.
    const bool savedScansFolder = !fDefaultFolder.empty() && folder == fDefaultFolder;
    // Split in two: the outer function only touches the disk, and the function it returns does
    // everything with the widgets. Keep window calls out of the first part and disk calls out of
    // the second.
    fDiskWait.Ask(fullName, [this, fullName, folder, savedScansFolder]() -> TDiskWait::TAnswer {
        // The folder is made before the question about replacing, and stays when the dialog is
        // cancelled afterwards.
        const bool folderExists = savedScansFolder ? ForceDirectories(folder) : DirectoryExists(folder);
        const bool fileExists = folderExists && FileExists(fullName);
        // Captured by value, since the outer function's locals are gone once it has returned.
        return [this, fullName, folder, folderExists, fileExists] {
            if (!folderExists) {
                ShowOwnedMessageBox(this, kCaption, "The selected folder does not exist:\r\n" + folder,
                                    mbiWarning);
                edtFileName->setFocus();
                return;
            }
            if (fileExists && ShowOwnedMessageBox(this, kCaption,
                                                  "The file already exists:\r\n" + fullName +
                                                      "\r\n\r\nDo you want to replace it?",
                                                  mbiWarning, mbbYesNo) != idYes)
                return;
            // Must come before accept(), which emits `finished`: the handler set up in Open reads
            // the file name from this field.
            edtFileName->setText(FromUtf8(fullName));
            accept();
        };
    });
}

} // namespace bh
