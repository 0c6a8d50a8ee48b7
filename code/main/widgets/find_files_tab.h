#pragma once
// The "Find Files" tab of the command bar: the file lists ("Large Files",
// "Recent Files", "File Type Sizes"), the search panel with its text-search
// options, and the duplicates panel. It holds the controls and reads their
// state; the commands are the main window's.

#include "main/find_files_controller.h"

#include <QObject>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QWidget;

namespace bh {

class TACEditWrapper;
class TBrenhavelToolBar;
class TCommandBar;

class TFindFilesTab : public QObject {
    Q_OBJECT
public:
    // What the tab's controls start.
    struct TCommands {
        std::function<void()> LargestFiles;
        std::function<void()> RecentFiles;
        std::function<void()> FileTypes;
        std::function<void()> Search;
        std::function<void()> FindDuplicates;
        // The first focus of each search edit, before its history is shown.
        std::function<void()> FileMaskEnter;
        std::function<void()> FindTextEnter;
    };

    // Builds the tab's controls on the tool bar, which owns them and this.
    TFindFilesTab(TCommandBar* commandBar, TBrenhavelToolBar* bar, TCommands commands);
    ~TFindFilesTab() override;

    TTextSearchOptions GetTextSearchOptions() const;
    TDuplicateCriteria GetDuplicateCriteria() const;
    std::string GetFileMask() const;
    std::string GetFindText() const;
    void SetCommandsEnabled(bool enabled);
    // The history of an edit (made on its first focus; null before).
    TACEditWrapper* GetFileMaskHistory() const { return fSearchEditboxWrapper.get(); }
    TACEditWrapper* GetFindTextHistory() const { return fTextSearchSubstringWrapper.get(); }
    // Makes the history of an edit and attaches it to the edit.
    TACEditWrapper& MakeFileMaskHistory();
    TACEditWrapper& MakeFindTextHistory();
    void ApplyTheme();

    QWidget* GetPage() const;
    QToolButton* GetLargestFilesButton() const { return btnLargestFiles; }
    QToolButton* GetRecentFilesButton() const { return btnRecentFiles; }
    QToolButton* GetFileTypesButton() const { return btnFileTypes; }
    QToolButton* GetSearchButton() const { return btnSearch; }
    QToolButton* GetFileSearchButton() const { return btnFileSearch; }
    QToolButton* GetFindDuplicatesButton() const { return btnFindDuplicates; }
    QLineEdit* GetFileMaskEdit() const { return edtFileSearch; }
    QLineEdit* GetFindTextEdit() const { return edtTextSearchSubstring; }
    QLineEdit* GetDupeFileMaskEdit() const { return edtDupeFileMask; }
    QMenu* GetTextSearchOptionsMenu() const { return popTextSearchOptions; }
    QCheckBox* GetDupeFileNameMatch() const { return chkDupeFileNameMatch; }
    QCheckBox* GetDupeSizeMatch() const { return chkDupeSizeMatch; }
    QCheckBox* GetDupeContentMatch() const { return chkDupeContentMatch; }
    QCheckBox* GetDupeDateMatch() const { return chkDupeDateMatch; }
    QCheckBox* GetDupeFileMask() const { return chkDupeFileMask; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* CreateSearchPanel(QWidget* parent);
    QWidget* CreateDuplicatesPanel(QWidget* parent);

    TCommands fCommands;
    TBrenhavelToolBar* fBar;
    QToolButton* btnLargestFiles = nullptr;
    QToolButton* btnRecentFiles = nullptr;
    QToolButton* btnFileTypes = nullptr;
    QWidget* pnlSearch = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtFileSearch = nullptr;
    QToolButton* btnFileSearch = nullptr;
    QLineEdit* edtTextSearchSubstring = nullptr;
    QToolButton* btnFileSearchTextOptions = nullptr;
    QMenu* popTextSearchOptions = nullptr;
    QToolButton* btnSearch = nullptr;
    QWidget* pnlDuplicates = nullptr;
    QCheckBox* chkDupeFileNameMatch = nullptr;
    QCheckBox* chkDupeSizeMatch = nullptr;
    QCheckBox* chkDupeContentMatch = nullptr;
    QCheckBox* chkDupeDateMatch = nullptr;
    QCheckBox* chkDupeFileMask = nullptr;
    QLineEdit* edtDupeFileMask = nullptr;
    QToolButton* btnFindDuplicates = nullptr;
    std::unique_ptr<TACEditWrapper> fSearchEditboxWrapper;
    std::unique_ptr<TACEditWrapper> fTextSearchSubstringWrapper;
};

} // namespace bh
