#pragma once
// The picker of a folder or a file: the path to type, and the entries of the
// shown folder to browse. It never touches a path on the UI thread, so a
// mount that does not answer holds up nothing but its own looks: a folder's
// listing is read off it, on the thread of its mount, and the chosen path is
// looked at through TDiskWait, which shows that it waits, names the mount and
// can be cancelled; the picker takes the path once the disk answered, and a
// question about it (a file to replace) follows the answer.

#include "foundation/unawaited_work.h"
#include "ui/widgets/disk_wait.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace bh {

// What the picker takes: an existing folder, the name of a file to write (its
// folder must exist), or an existing file.
enum class TPathPickerMode : uint8_t { Folder, SaveFile, OpenFile };
// Whether a file to write that exists is asked about before it is taken.
enum class TPathPickerOverwrite : uint8_t { Ask, LeaveToCaller };

struct TPathPickerOptions {
    TPathPickerMode Mode = TPathPickerMode::Folder;
    std::string Title{};
    // The folder shown first ("/" when none).
    std::string InitialFolder{};
    // The file's name typed at first: a name inside InitialFolder, or a full
    // path whose folder is shown instead.
    std::string FileName{};
    // The path's label and the accept button's text; none: the mode's own.
    std::string PathLabel{};
    std::string AcceptText{};
    // Files listed, "Scan Files (*.scan *.diff)" each; the first applies.
    std::vector<std::string> NameFilters{};
    // Added, after a dot, to a file name to write that has no extension.
    std::string DefaultSuffix{};
    TPathPickerOverwrite Overwrite = TPathPickerOverwrite::Ask;
};

// What the user chose: the path, and the name filter that applied (its index; 0 without filters).
struct TPickedPath {
    std::string Path{};
    int32_t Filter = 0;
};

class TPathPicker : public QDialog {
    Q_OBJECT
public:
    TPathPicker(QWidget* parent, TPathPickerOptions options);

    // Shows the folder and its entries once read; a folder picker's path
    // becomes the folder's.
    void ShowFolder(const std::string& folder);
    const std::string& GetShownFolder() const { return fShown; }
    // The path chosen, once accepted.
    const std::string& GetChosen() const { return fChosen; }
    TPickedPath GetPicked() const;

    QLineEdit* GetPathEdit() const { return fPath; }
    QLabel* GetPathLabel() const { return fPathLabel; }
    QListWidget* GetList() const { return fList; }
    QComboBox* GetFilterBox() const { return fFilter; }
    QPushButton* GetChooseButton() const { return fChoose; }
    TDiskWait& GetDiskWait() { return fDiskWait; }
    // The shown folder's listing has not come yet.
    bool IsReading() const { return fListing.IsRunning(); }

private:
    struct TListing {
        std::vector<std::string> Folders;
        std::vector<std::string> Files;
    };
    // What the disk said of a chosen path.
    struct TPathState {
        bool IsFolder = false;
        bool IsFile = false;
        bool FolderExists = false; // the folder holding it
    };

    // The typed path, taken once the disk answered.
    void Choose();
    void Answered(const std::string& path, const TPathState& state);
    void Take(const std::string& path);
    void OpenItem(QListWidgetItem* item);
    // The listing's folders, and its files that pass the chosen filter.
    void FillList();
    // The typed path as a full one: a name is taken inside the shown folder.
    std::string TypedPath() const;
    void Warn(const std::string& text);

    TPathPickerOptions fOptions;
    QLabel* fPathLabel;
    QLineEdit* fPath;
    QListWidget* fList;
    QComboBox* fFilter = nullptr;
    QPushButton* fUp;
    QPushButton* fChoose;
    std::string fShown;
    std::string fChosen;
    TListing fListed;
    TUnawaitedWork<TListing> fListing{{.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akLatest}};
    TDiskWait fDiskWait{this};
};

// Opens the picker over the parent, modal to it, and returns at once:
// chosen(picked) follows once the user chose, never when cancelled. The
// picker goes when it closes, or with its parent.
void PickPath(QWidget* parent, TPathPickerOptions options,
              std::function<void(const TPickedPath& picked)> chosen);
// A folder picker, captioned title.
void PickFolder(QWidget* parent, const std::string& title, const std::string& initialFolder,
                std::function<void(const std::string& folder)> chosen);

} // namespace bh
