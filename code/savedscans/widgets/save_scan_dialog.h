#pragma once
// The Save Scan dialog: the display name of the scan and the file it is
// saved to. Saving checks both, adds ".scan" to a name without extension,
// makes the name absolute, and asks before replacing an existing file.

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QFileDialog;

namespace bh {

class TfrmSaveScanDialog : public QDialog {
    Q_OBJECT
public:
    TfrmSaveScanDialog(QWidget* aOwner, const std::string& defaultFolder);

    // Shows the dialog modally; true when it closed with Save, then with the
    // trimmed display name and the full file name.
    static bool Execute(QWidget* aOwner, const std::string& initialName, const std::string& initialFileName,
                        const std::string& defaultFolder, std::string& displayName, std::string& fileName);

    // The first 255 characters of the name.
    void SetInitialValues(const std::string& initialName, const std::string& initialFileName);
    std::string GetDisplayName() const;
    std::string GetFileName() const;

    // "Browse..." and "Save".
    void btnChangeFileClick();
    void btnSaveClick();
    // The file dialog of "Browse...", while it is open.
    QFileDialog* GetFileDialog() const { return fFileDialog; }

    QLineEdit* edtName = nullptr;
    QLineEdit* edtFileName = nullptr;
    QPushButton* btnChangeFile = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string fDefaultFolder;
    QLabel* fLblNameHint = nullptr;
    QFileDialog* fFileDialog = nullptr;
};

} // namespace bh
