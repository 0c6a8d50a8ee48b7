#pragma once
// The file-list window: a flat list of files of the scan (the largest, the
// newest, the results of a file search) with seven sortable columns, name
// filters that hide rows as the user types, the context menu, opening files
// and deleting them (to the Trash or permanently) after a question. It shows
// a snapshot of the entries, so the scan may change or go meanwhile. With
// its search panel it also takes a new search.

#include "ui/file_list_rows.h"
#include "ui/widgets/result_list_view.h"
#include "ui/widgets/result_window.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace bh {

class TFileListModel;
class TIndexedFile;

class TfrmVirtualFileList : public TResultWindow {
    Q_OBJECT
public:
    using TSearchFilesEvent =
        std::function<void(TfrmVirtualFileList* sender, const std::string& fileMask,
                           const std::string& findText, const std::string& searchFolder)>;

    // A window of its own, owned by `owner`.
    explicit TfrmVirtualFileList(QWidget* owner, TResultWindowServices services = {});
    ~TfrmVirtualFileList() override;

    // Converts the entries into rows on the shared pool (the caller holds a
    // lease on their tree) and shows them.
    void ShowFiles(std::span<TIndexedFile* const> files);
    // A new list: the rows in their order, the current filter applied, the
    // window shown. A deletion begun on the previous list changes nothing.
    void ShowFiles(TFileListRowsPtr rows);

    // The title for the number of rows listed (shown or hidden by the
    // filters); set now and again whenever rows leave the list.
    void SetListTitle(std::function<std::string(size_t listed)> title);

    // Shows the search panel with the search it holds.
    void ConfigureSearch(const std::string& fileMask, const std::string& findText,
                         const std::string& searchFolder, const QIcon& searchIcon);
    void SetSearchEnabled(bool value);
    const std::string& GetSearchFolder() const { return fSearchFolder; }

    TSearchFilesEvent OnSearch;

    void DropRowsLeftTree(const TTreeDepartureCheck& check) override;
    void FileTreeViewHeaderClick(int column) override;
    void DeleteSelected(bool allowUndo) override;
    void ApplyFilter();
    void btnSearchClick();

    // For the tests.
    TResultListView* GetTreeView() const { return fList; }
    TFileListModel* GetModel() const { return fModel; }
    QLineEdit* GetIncludeEdit() const { return fEdtInclude; }
    QLineEdit* GetExcludeEdit() const { return fEdtExclude; }
    QLineEdit* GetFileMaskEdit() const { return fEdtFileMask; }
    QLineEdit* GetFindTextEdit() const { return fEdtFindText; }
    QWidget* GetSearchPanel() const { return fPnlSearch; }
    QTimer* GetFilterTimer() const { return fFilterTimer; }
    int32_t GetFilesGeneration() const { return fFilesGeneration; }

protected:
    bool DescribeFileRow(const QModelIndex& index, std::string& path, bool& safe) const override;
    bool IsFolderRow(const QModelIndex& index) const override;
    void ApplyWindowTheme() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // Takes the rows out of the list; the title follows.
    void RemoveRows(const std::vector<uint32_t>& rowIds);
    void UpdateListTitle();

    TFileListModel* fModel = nullptr;
    TResultListView* fList = nullptr;
    QWidget* fPnlFilter = nullptr;
    QWidget* fPnlSearch = nullptr;
    QWidget* fGridPanel1 = nullptr;
    QLabel* fLabel1 = nullptr;
    QLabel* fLabel2 = nullptr;
    QLabel* fLblFileMask = nullptr;
    QLabel* fLblFindText = nullptr;
    QLineEdit* fEdtInclude = nullptr;
    QLineEdit* fEdtExclude = nullptr;
    QLineEdit* fEdtFileMask = nullptr;
    QLineEdit* fEdtFindText = nullptr;
    QToolButton* fBtnSearch = nullptr;
    QTimer* fFilterTimer = nullptr;

    int32_t fFilesGeneration = 0;
    std::string fSearchFolder;
    std::function<std::string(size_t listed)> fListTitle;
};

} // namespace bh
