#pragma once
// The Save Scan dialog: the display name of the scan and the file it is
// saved to. Saving checks both, adds ".scan" to a name without extension,
// makes the name absolute, and asks before replacing an existing file. The
// disk is asked off the UI thread (Save's checks, "Browse..."'s picker), so a
// mount that does not answer holds neither the dialog nor the window.

#include "ui/widgets/disk_wait.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace bh {

struct TSaveScanDialogRequest {
    std::string InitialName{};
    std::string InitialFileName{};
    std::string DefaultFolder{};
};
// What Save left: the trimmed display name and the full file name.
struct TSaveScanChoice {
    std::string DisplayName{};
    std::string FileName{};
};
// Opens the dialog and returns at once; closed(choice) follows when it
// closed: the choice after Save, none after Cancel.
using TSaveScanDialogFunc =
    std::function<void(QWidget* owner, const TSaveScanDialogRequest& request,
                       std::function<void(const std::optional<TSaveScanChoice>& choice)> closed)>;

class TfrmSaveScanDialog : public QDialog {
    Q_OBJECT
public:
    TfrmSaveScanDialog(QWidget* aOwner, const std::string& defaultFolder);

    // Opens the dialog modal to its owner, as TSaveScanDialogFunc says; it goes when it closes.
    static void Open(QWidget* aOwner, const TSaveScanDialogRequest& request,
                     std::function<void(const std::optional<TSaveScanChoice>& choice)> closed);

    // The first 255 characters of the name.
    void SetInitialValues(const std::string& initialName, const std::string& initialFileName);
    std::string GetDisplayName() const;
    std::string GetFileName() const;

    // "Browse..." opens the file picker; "Save" closes the dialog once the disk answered.
    void btnChangeFileClick();
    void btnSaveClick();
    TDiskWait& GetDiskWait() { return fDiskWait; }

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
    TDiskWait fDiskWait{this};
};

} // namespace bh
