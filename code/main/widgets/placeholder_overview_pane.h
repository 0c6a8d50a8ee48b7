#pragma once
// The overview pane until the overview exists: its header with the refresh
// and hide buttons, the "WHAT CHANGED" section with the "Compared to:" list
// and its loading states, and the save and manage buttons.

#include "main/widgets/scan_overview_pane.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace bh {

class TPlaceholderOverviewPane : public QWidget, public IScanOverviewPane {
    Q_OBJECT
public:
    explicit TPlaceholderOverviewPane(QWidget* parent = nullptr);

    QWidget* GetWidget() override { return this; }
    void SetEvents(TOverviewPaneEvents Events) override { fEvents = std::move(Events); }
    void PopulateComparisons(const std::vector<TScanHeader>& Headers,
                             const std::string& SelectedFileName) override;
    void SetComparisonLoading(bool Loading) override;
    void SetComparisonChoicesLoading(bool Loading) override;
    void SetSaveEnabled(bool Enabled) override;
    void SetManageScansEnabled(bool Enabled) override;
    void SetRefreshState(bool Available, bool Busy) override;
    void SetRefreshingOverview(bool Refreshing) override;
    void SetBackgroundStatus(const std::string& Text) override;
    void ApplyTheme() override;

    // For the tests.
    QComboBox* GetComparisonList() const { return fComparisons; }
    QLabel* GetChangeLabel() const { return fChangeLabel; }
    QLabel* GetSectionStatus() const { return fSectionStatus; }
    QPushButton* GetSaveButton() const { return fSave; }
    QPushButton* GetManageButton() const { return fManage; }
    QToolButton* GetRefreshButton() const { return fRefresh; }
    QToolButton* GetHideButton() const { return fHide; }
    // The file names of the list's entries, "" for "No comparison".
    std::vector<std::string> ListedFileNames() const;

private:
    void UpdateListEnabled();
    void UpdateStatus();

    TOverviewPaneEvents fEvents;
    QLabel* fTitle = nullptr;
    QLabel* fStatus = nullptr;
    QToolButton* fRefresh = nullptr;
    QToolButton* fHide = nullptr;
    QLabel* fSectionTitle = nullptr;
    QLabel* fComparedTo = nullptr;
    QComboBox* fComparisons = nullptr;
    QLabel* fChangeLabel = nullptr;
    QLabel* fSectionStatus = nullptr;
    QLabel* fNote = nullptr;
    QPushButton* fSave = nullptr;
    QPushButton* fManage = nullptr;
    bool fComparisonLoading = false;
    bool fChoicesLoading = false;
    bool fRefreshing = false;
    std::string fBackgroundStatus;
};

} // namespace bh
