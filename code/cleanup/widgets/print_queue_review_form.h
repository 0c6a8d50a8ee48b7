#pragma once
// The review of stale print jobs: one row with a check box per job; the
// checked jobs are cancelled through the spooler on a pool task, after a
// Yes/No question. The window cannot be closed while that task runs, so it
// outlives it.

#include "cleanup/print_queue_types.h"
#include "platform/thread_pool.h"
#include "ui/widgets/themed_form.h"

#include <string>
#include <vector>

class QCloseEvent;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace bh {

class TPrintQueueReviewForm : public TThemedForm {
    Q_OBJECT
public:
    // Shows the jobs modally (also an empty list); true when any job was
    // cancelled, so that the caller looks at the spool folder again.
    static bool Execute(QWidget* aOwner, const std::vector<TPrintQueueJobInfo>& jobs,
                        const TPrintQueueOptions& options = {});

    TPrintQueueReviewForm(QWidget* aOwner, std::vector<TPrintQueueJobInfo> jobs, TPrintQueueOptions options);
    // Waits for a cancellation task that still runs.
    ~TPrintQueueReviewForm() override;

    // For the tests.
    QLabel* GetIntroLabel() const { return fIntroLabel; }
    QTreeWidget* GetJobList() const { return fJobList; }
    QLabel* GetStatusLabel() const { return fStatusLabel; }
    QPushButton* GetCancelSelectedButton() const { return fCancelSelectedButton; }
    QPushButton* GetCloseButton() const { return fCloseButton; }
    bool IsOperationActive() const { return fOperationActive; }
    bool GetChanged() const { return fChanged; }
    void CancelSelectedButtonClick();

protected:
    void ApplyTheme() override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void PopulateJobs();
    void UpdateSelectionState();
    void StartCancellation(const std::vector<TPrintQueueJobInfo>& jobs);
    void CompleteCancellation(const std::vector<TPrintQueueDeleteResult>& results,
                              const std::string& errorText);
    void JobListClick();
    void JobListItemChecked(QTreeWidgetItem* item, int column);
    // False (and says why) while the cancellation runs: the window stays.
    bool FormClose();
    // The row of the first listed job that is the same job; -1 when none.
    int RowOfJob(const TPrintQueueJobInfo& job) const;

    QLabel* fIntroLabel = nullptr;
    QTreeWidget* fJobList = nullptr;
    QLabel* fStatusLabel = nullptr;
    QPushButton* fCancelSelectedButton = nullptr;
    QPushButton* fCloseButton = nullptr;

    bool fChanged = false;
    std::vector<TPrintQueueJobInfo> fJobs;
    bool fOperationActive = false;
    ITaskPtr fTask;
    TPrintQueueOptions fOptions;
};

} // namespace bh
