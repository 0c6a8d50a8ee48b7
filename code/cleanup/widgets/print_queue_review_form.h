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
    static bool Execute(QWidget* AOwner, const std::vector<TPrintQueueJobInfo>& Jobs,
                        const TPrintQueueOptions& Options = {});

    TPrintQueueReviewForm(QWidget* AOwner, std::vector<TPrintQueueJobInfo> Jobs, TPrintQueueOptions Options);
    // Waits for a cancellation task that still runs.
    ~TPrintQueueReviewForm() override;

    // For the tests.
    QLabel* GetIntroLabel() const { return IntroLabel; }
    QTreeWidget* GetJobList() const { return JobList; }
    QLabel* GetStatusLabel() const { return StatusLabel; }
    QPushButton* GetCancelSelectedButton() const { return CancelSelectedButton; }
    QPushButton* GetCloseButton() const { return CloseButton; }
    bool IsOperationActive() const { return FOperationActive; }
    bool GetChanged() const { return FChanged; }
    void CancelSelectedButtonClick();

protected:
    void ApplyTheme() override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void PopulateJobs();
    void UpdateSelectionState();
    void StartCancellation(const std::vector<TPrintQueueJobInfo>& Jobs);
    void CompleteCancellation(const std::vector<TPrintQueueDeleteResult>& Results,
                              const std::string& ErrorText);
    void JobListClick();
    void JobListItemChecked(QTreeWidgetItem* Item, int Column);
    // False (and says why) while the cancellation runs: the window stays.
    bool FormClose();
    // The row of the first listed job that is the same job; -1 when none.
    int RowOfJob(const TPrintQueueJobInfo& Job) const;

    QLabel* IntroLabel = nullptr;
    QTreeWidget* JobList = nullptr;
    QLabel* StatusLabel = nullptr;
    QPushButton* CancelSelectedButton = nullptr;
    QPushButton* CloseButton = nullptr;

    bool FChanged = false;
    std::vector<TPrintQueueJobInfo> FJobs;
    bool FOperationActive = false;
    ITaskPtr FTask;
    TPrintQueueOptions FOptions;
};

} // namespace bh
