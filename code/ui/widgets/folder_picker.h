#pragma once
// The folder picker of "Select folder...": the path of a folder to type, and
// the folders of the shown folder to browse. It never touches a path on the
// UI thread, so a mount that does not answer holds up nothing but its own
// looks: a folder's listing is read off it, on the thread of its mount, and
// the chosen path is looked at through TDiskWait, which shows that it waits,
// names the mount and can be cancelled; the picker takes the path once the
// disk says it is a folder.

#include "foundation/unawaited_work.h"
#include "ui/widgets/disk_wait.h"

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace bh {

class TFolderPicker : public QDialog {
    Q_OBJECT
public:
    TFolderPicker(QWidget* parent, const std::string& initialFolder);

    // Shows the folder: its path to choose, and its folders once read.
    void ShowFolder(const std::string& folder);
    // The folder chosen, once accepted.
    const std::string& GetChosen() const { return fChosen; }

    QLineEdit* GetPathEdit() const { return fPath; }
    QListWidget* GetFolderList() const { return fFolders; }
    QPushButton* GetChooseButton() const { return fChoose; }
    TDiskWait& GetDiskWait() { return fDiskWait; }
    // The shown folder's listing has not come yet.
    bool IsReading() const { return fListing.IsRunning(); }

private:
    // The typed path, taken once the disk says it is a folder.
    void Choose();
    void OpenItem(QListWidgetItem* item);
    // The typed path as a full one: a name is taken inside the shown folder.
    std::string TypedPath() const;

    QLineEdit* fPath;
    QListWidget* fFolders;
    QPushButton* fUp;
    QPushButton* fChoose;
    std::string fShown;
    std::string fChosen;
    TUnawaitedWork<std::vector<std::string>> fListing{
        {.Place = TWorkPlace::wpDeviceThread, .Answers = TAnswers::akLatest}};
    TDiskWait fDiskWait{this};
};

// Opens the picker, captioned title, over the parent, modal to it, and
// returns at once: chosen(folder) follows once the user chose a folder, never
// when cancelled. The picker goes when it closes, or with its parent.
void PickFolder(QWidget* parent, const std::string& title, const std::string& initialFolder,
                std::function<void(const std::string& folder)> chosen);

} // namespace bh
