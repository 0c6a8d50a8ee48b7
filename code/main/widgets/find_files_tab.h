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
    QToolButton* GetLargestFilesButton() const { return fBtnLargestFiles; }
    QToolButton* GetRecentFilesButton() const { return fBtnRecentFiles; }
    QToolButton* GetFileTypesButton() const { return fBtnFileTypes; }
    QToolButton* GetSearchButton() const { return fBtnSearch; }
    QToolButton* GetFileSearchButton() const { return fBtnFileSearch; }
    QToolButton* GetFindDuplicatesButton() const { return fBtnFindDuplicates; }
    QLineEdit* GetFileMaskEdit() const { return fEdtFileSearch; }
    QLineEdit* GetFindTextEdit() const { return fEdtTextSearchSubstring; }
    QLineEdit* GetDupeFileMaskEdit() const { return fEdtDupeFileMask; }
    QMenu* GetTextSearchOptionsMenu() const { return fPopTextSearchOptions; }
    QCheckBox* GetDupeFileNameMatch() const { return fChkDupeFileNameMatch; }
    QCheckBox* GetDupeSizeMatch() const { return fChkDupeSizeMatch; }
    QCheckBox* GetDupeContentMatch() const { return fChkDupeContentMatch; }
    QCheckBox* GetDupeDateMatch() const { return fChkDupeDateMatch; }
    QCheckBox* GetDupeFileMask() const { return fChkDupeFileMask; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* CreateSearchPanel(QWidget* parent);
    QWidget* CreateDuplicatesPanel(QWidget* parent);

    TCommands fCommands;
    TBrenhavelToolBar* fBar;
    QToolButton* fBtnLargestFiles = nullptr;
    QToolButton* fBtnRecentFiles = nullptr;
    QToolButton* fBtnFileTypes = nullptr;
    QWidget* fPnlSearch = nullptr;
    QLabel* fLabel2 = nullptr;
    QLineEdit* fEdtFileSearch = nullptr;
    QToolButton* fBtnFileSearch = nullptr;
    QLineEdit* fEdtTextSearchSubstring = nullptr;
    QToolButton* fBtnFileSearchTextOptions = nullptr;
    QMenu* fPopTextSearchOptions = nullptr;
    QToolButton* fBtnSearch = nullptr;
    QWidget* fPnlDuplicates = nullptr;
    QCheckBox* fChkDupeFileNameMatch = nullptr;
    QCheckBox* fChkDupeSizeMatch = nullptr;
    QCheckBox* fChkDupeContentMatch = nullptr;
    QCheckBox* fChkDupeDateMatch = nullptr;
    QCheckBox* fChkDupeFileMask = nullptr;
    QLineEdit* fEdtDupeFileMask = nullptr;
    QToolButton* fBtnFindDuplicates = nullptr;
    std::unique_ptr<TACEditWrapper> fSearchEditboxWrapper;
    std::unique_ptr<TACEditWrapper> fTextSearchSubstringWrapper;
};

} // namespace bh
