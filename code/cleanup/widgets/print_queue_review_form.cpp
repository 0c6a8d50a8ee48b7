/*
 * Lets the user tick held print jobs, asks once more, and cancels the ticked ones on a pool task,
 * writing each outcome into its row. Rows are built in the order of fJobs and are neither sorted
 * nor removed, so a row number doubles as an index into fJobs. Control goes from the button
 * through the question to StartCancellation, runs CancelStalePrintJobs on the pool, and comes back
 * through the UI thread's queue to CompleteCancellation. fOperationActive covers that whole
 * stretch and decides what the buttons, the status text and a request to close may do meanwhile.
 */
#include "cleanup/widgets/print_queue_review_form.h"

#include "cleanup/print_queue_rules.h"
#include "cleanup/print_queue_service.h"
#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "ui/theme_state.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <fmt/format.h>

namespace bh {

namespace {

// jcCount is the number of columns, not a column. The header labels in the constructor,
// kColumnWidths and the texts in PopulateJobs follow this order, so a new column has to be added
// to all of them at the same place.
enum TJobColumn { jcDocument, jcPrinter, jcOwner, jcSubmitted, jcStatus, jcSize, jcCount };

// The widths add up to 823 pixels. At the initial window width of 880, less the two side margins
// of 16, the list has 848, which leaves 25 for its frame and a scroll bar.
constexpr int kColumnWidths[jcCount] = {205, 155, 105, 125, 155, 78};
constexpr const char* kIdleStatus = "Select the jobs you no longer want printed.";

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

bool TPrintQueueReviewForm::Execute(QWidget* aOwner, const std::vector<TPrintQueueJobInfo>& jobs,
                                    const TPrintQueueOptions& options) {
    // The dialog is attached to the owner's top-level window, so it is modal over that window even
    // when a child widget is passed in. It lives on the stack: GetChanged is read before the
    // destructor runs.
    TPrintQueueReviewForm window(aOwner ? aOwner->window() : nullptr, jobs, options);
    window.exec();
    return window.GetChanged();
}

// CustomizeWindowHint turns off the default title bar buttons, leaving the ones named here.
// PopulateJobs comes last in the body because it fills the list and, through UpdateSelectionState,
// sets the status label and the cancel button, which must exist by then.
TPrintQueueReviewForm::TPrintQueueReviewForm(QWidget* aOwner, std::vector<TPrintQueueJobInfo> jobs,
                                             TPrintQueueOptions options)
    : TThemedForm(aOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      fJobs(std::move(jobs)), fOptions(std::move(options)) {
    setWindowTitle(QStringLiteral("Review stale print jobs"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(8);

    fIntroLabel =
        new QLabel(QStringLiteral("These older jobs are still held by local print queues. Review every "
                                  "document before cancelling it; Brenhavel never deletes spool files "
                                  "directly."),
                   this);
    fIntroLabel->setWordWrap(true);
    fIntroLabel->setMinimumHeight(38);
    layout->addWidget(fIntroLabel);

    fJobList = new QTreeWidget(this);
    fJobList->setColumnCount(jcCount);
    fJobList->setHeaderLabels({QStringLiteral("Document"), QStringLiteral("Printer"), QStringLiteral("Owner"),
                               QStringLiteral("Submitted"), QStringLiteral("Status"),
                               QStringLiteral("Size")});
    fJobList->headerItem()->setTextAlignment(jcSize, Qt::AlignRight | Qt::AlignVCenter);
    for (int column = 0; column < jcCount; ++column)
        fJobList->setColumnWidth(column, kColumnWidths[column]);
    // Without this Qt would widen the last column to the edge, and the Size column would not keep
    // its width from kColumnWidths.
    fJobList->header()->setStretchLastSection(false);
    fJobList->setRootIsDecorated(false);
    fJobList->setUniformRowHeights(true);
    fJobList->setSelectionMode(QAbstractItemView::SingleSelection);
    fJobList->setSelectionBehavior(QAbstractItemView::SelectRows);
    fJobList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Ticking a box by mouse or by keyboard arrives as itemChanged, a click on a row as
    // itemClicked. Both end in the same full recount, so getting both for one click does no harm.
    connect(fJobList, &QTreeWidget::itemClicked, this, [this] { JobListClick(); });
    connect(fJobList, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { JobListItemChecked(item, column); });
    layout->addWidget(fJobList, 1);

    fStatusLabel = new QLabel(QString::fromUtf8(kIdleStatus), this);
    fStatusLabel->setWordWrap(true);
    fStatusLabel->setMinimumHeight(32);
    fStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(fStatusLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    fCancelSelectedButton = new QPushButton(QStringLiteral("Cancel selected..."), this);
    fCancelSelectedButton->setMinimumSize(135, 25);
    fCancelSelectedButton->setEnabled(false);
    // Buttons in a QDialog react to Enter unless this is turned off. With it off for both buttons,
    // Enter in the list neither starts a cancellation nor closes the window.
    fCancelSelectedButton->setAutoDefault(false);
    connect(fCancelSelectedButton, &QPushButton::clicked, this, [this] { CancelSelectedButtonClick(); });
    buttons->addWidget(fCancelSelectedButton);
    fCloseButton = new QPushButton(QStringLiteral("Close"), this);
    fCloseButton->setMinimumSize(95, 25);
    fCloseButton->setAutoDefault(false);
    // reject is virtual, so this connection reaches the override below and the button obeys
    // FormClose too.
    connect(fCloseButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(fCloseButton);
    layout->addLayout(buttons);

    setMinimumSize(760, 390);
    resize(880, 430);
    PopulateJobs();
}

TPrintQueueReviewForm::~TPrintQueueReviewForm() {
    // fTask is set from StartCancellation until CompleteCancellation. What Wait throws is logged
    // here, since an exception that leaves a destructor ends the program. A result still queued
    // afterwards finds its QPointer null and does nothing.
    if (fTask) {
        try {
            fTask->Wait();
        } catch (...) {
            LogDiagnostic("PrintQueue",
                          "Cancellation task failed; " + DescribeException(std::current_exception()));
        }
    }
}

void TPrintQueueReviewForm::ApplyTheme() {
    TThemedForm::ApplyTheme();
    // Fusion outlines a row's check box in a darker shade of the window colour,
    // which vanishes on a dark list: a grey window colour keeps it visible.
    const TThemePalette palette = GetThemePalette();
    QPalette colors = fJobList->palette();
    colors.setColor(QPalette::Window, ToQColor(GetThemeMode() == TThemeMode::tmDark ? palette.GrayTextColor
                                                                                    : palette.WindowColor));
    fJobList->setPalette(colors);
    for (QPushButton* button : {fCancelSelectedButton, fCloseButton})
        ApplyButtonTheme(button);
}

void TPrintQueueReviewForm::PopulateJobs() {
    // The list stays silent while it is filled; the count is made once, by UpdateSelectionState at
    // the end.
    const QSignalBlocker blocker(fJobList);
    fJobList->setUpdatesEnabled(false);
    fJobList->clear();
    const int64_t offset = CurrentUtcOffsetSeconds();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(fJobs.size()));
    for (const TPrintQueueJobInfo& job : fJobs) {
        auto* item = new QTreeWidgetItem(
            {FromUtf8(job.DocumentName.empty() ? "(unnamed document)" : ToDisplayName(job.DocumentName)),
             FromUtf8(ToDisplayName(job.PrinterName)), FromUtf8(ToDisplayName(job.UserName)),
             FromUtf8(FormatPrintJobSubmitted(job.SubmittedUtc, offset)),
             FromUtf8(GetPrintJobStatusText(job)), FromUtf8(FormatByteSize(job.Size, false))});
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        // Qt draws a check box only where a check state is set, so this gives the row its box, in
        // the Document column alone.
        item->setCheckState(jcDocument, Qt::Unchecked);
        item->setTextAlignment(jcSize, Qt::AlignRight | Qt::AlignVCenter);
        rows.push_back(item);
    }
    fJobList->addTopLevelItems(rows);
    fJobList->setUpdatesEnabled(true);
    // An empty job list has no first row; the window then shows the idle text and a disabled
    // cancel button.
    if (QTreeWidgetItem* first = fJobList->topLevelItem(0)) {
        fJobList->setCurrentItem(first);
        fJobList->setFocus();
    }
    UpdateSelectionState();
}

// Counts the ticks afresh on each call instead of keeping a running number, so it may be called at
// any time and in any number. During a cancellation it leaves the status text alone, as that then
// tells of the progress.
void TPrintQueueReviewForm::UpdateSelectionState() {
    int count = 0;
    for (int row = 0; row < fJobList->topLevelItemCount(); ++row)
        if (fJobList->topLevelItem(row)->checkState(jcDocument) == Qt::Checked)
            ++count;
    fCancelSelectedButton->setEnabled(!fOperationActive && count > 0);
    if (!fOperationActive)
        fStatusLabel->setText(count > 0 ? FromUtf8(FormatCountOf(count, "job", "jobs") + " selected.")
                                        : QString::fromUtf8(kIdleStatus));
}

void TPrintQueueReviewForm::JobListClick() {
    UpdateSelectionState();
}

void TPrintQueueReviewForm::JobListItemChecked(QTreeWidgetItem*, int column) {
    // The boxes are in the Document column; a changed text in another column, such as Status,
    // alters no count.
    if (column == jcDocument)
        UpdateSelectionState();
}

void TPrintQueueReviewForm::CancelSelectedButtonClick() {
    if (fOperationActive)
        return;
    std::vector<TPrintQueueJobInfo> jobs;
    int64_t total = 0;
    for (int row = 0; row < fJobList->topLevelItemCount() && row < static_cast<int>(fJobs.size()); ++row)
        if (fJobList->topLevelItem(row)->checkState(jcDocument) == Qt::Checked) {
            // Copies of the jobs go on to the question and the task, so neither depends on the
            // rows or on fJobs later.
            jobs.push_back(fJobs[static_cast<size_t>(row)]);
            total = AddJobSize(total, fJobs[static_cast<size_t>(row)].Size);
        }
    if (jobs.empty()) {
        ShowOwnedMessageBox(this, "Print queue", "Select at least one print job to cancel.", mbiInformation);
        return;
    }
    const std::string question = fmt::format(
        "Cancel {}, totaling {}?\r\n\r\nThe documents will be removed from "
        "their queues and will not print. This cannot be undone.",
        FormatCountOf(static_cast<int64_t>(jobs.size()), "selected print job", "selected print jobs"),
        FormatByteSize(total, false));
    if (ShowOwnedMessageBox(this, "Cancel print jobs", question, mbiWarning, mbbYesNo) == idYes)
        StartCancellation(jobs);
}

void TPrintQueueReviewForm::StartCancellation(const std::vector<TPrintQueueJobInfo>& jobs) {
    fOperationActive = true;
    fJobList->setEnabled(false);
    fCancelSelectedButton->setEnabled(false);
    fCloseButton->setEnabled(false);
    fStatusLabel->setText(QStringLiteral("Cancelling selected jobs through CUPS..."));
    // The pointer is copied into the pool task but tested and followed only in the queued call, on
    // the UI thread where the window is destroyed. Jobs and options are copied, so the task itself
    // does not touch the window.
    QPointer<TPrintQueueReviewForm> self(this);
    try {
        fTask = TThreadPool::Default().CreateTask([self, jobs, options = fOptions] {
            // Declared outside the try block: results that were added before CancelStalePrintJobs
            // threw are still handed over, together with the error text.
            std::vector<TPrintQueueDeleteResult> results;
            std::string errorText;
            try {
                CancelStalePrintJobs(results, jobs, nullptr, options);
            } catch (...) {
                errorText = DescribeException(std::current_exception());
                LogDiagnostic("PrintQueue", "Cancelling print jobs failed; " + errorText);
            }
            GetUiThread()->Queue([self, results = std::move(results), errorText = std::move(errorText)] {
                if (self)
                    self->CompleteCancellation(results, errorText);
            });
        });
        fTask->Start();
    } catch (...) {
        // The task could not be created or started, so the window goes back to its state before
        // the click, ticks included. The flag is cleared before UpdateSelectionState, which would
        // otherwise keep the button disabled, and the error text is set after it, or the count of
        // selected jobs would replace it.
        fTask = nullptr;
        fOperationActive = false;
        fJobList->setEnabled(true);
        fCloseButton->setEnabled(true);
        UpdateSelectionState();
        fStatusLabel->setText(
            FromUtf8("Print jobs could not be cancelled: " + DescribeException(std::current_exception())));
    }
}

void TPrintQueueReviewForm::CompleteCancellation(const std::vector<TPrintQueueDeleteResult>& results,
                                                 const std::string& errorText) {
    fTask = nullptr;
    fOperationActive = false;
    // The list and the cancel button stay disabled from here on: the rows now show outcomes, and
    // closing is what remains to be done.
    fJobList->setEnabled(false);
    fCancelSelectedButton->setEnabled(false);
    fCloseButton->setEnabled(true);
    int cancelled = 0;
    int failed = 0;
    // Unticking a row would otherwise trigger a recount. With three ticked rows, unticking the
    // first would count 2 and enable the cancel button again.
    const QSignalBlocker blocker(fJobList);
    for (const TPrintQueueDeleteResult& result : results) {
        // A result names its job, not its row. One that matches no listed job is skipped and
        // counts neither as cancelled nor as failed.
        const int row = RowOfJob(result.Job);
        if (row < 0 || row >= fJobList->topLevelItemCount())
            continue;
        QTreeWidgetItem* item = fJobList->topLevelItem(row);
        item->setCheckState(jcDocument, Qt::Unchecked);
        if (result.Deleted) {
            item->setText(jcStatus, QStringLiteral("Cancelled"));
            ++cancelled;
        } else {
            item->setText(jcStatus, result.ErrorMessage.empty()
                                        ? QStringLiteral("Not cancelled")
                                        : FromUtf8("Not cancelled: " + result.ErrorMessage));
            ++failed;
        }
    }
    // One cancelled job is enough for the caller to look at the spool folder again, even when
    // others failed or an error ended the run.
    fChanged = fChanged || cancelled > 0;
    // An error of the whole run outranks the counts. Otherwise three results with one failure
    // report 2 cancelled and 1 that could not be.
    if (!errorText.empty())
        fStatusLabel->setText(FromUtf8("Print jobs could not be cancelled: " + errorText));
    else if (failed > 0)
        fStatusLabel->setText(FromUtf8(FormatCountOf(cancelled, "print job", "print jobs") + " cancelled; " +
                                       FormatCount(failed) + " could not be cancelled."));
    else
        fStatusLabel->setText(FromUtf8(FormatCountOf(cancelled, "print job", "print jobs") + " cancelled."));
}

int TPrintQueueReviewForm::RowOfJob(const TPrintQueueJobInfo& job) const {
    for (size_t row = 0; row < fJobs.size(); ++row)
        if (IsSamePrintJob(fJobs[row], job))
            return static_cast<int>(row);
    return -1;
}

bool TPrintQueueReviewForm::FormClose() {
    if (!fOperationActive)
        return true;
    fStatusLabel->setText(QStringLiteral("Wait for CUPS to finish cancelling the selected jobs."));
    return false;
}

// The title bar's close button arrives here, while Escape and the Close button go through reject.
// Both ask FormClose; ignoring the event is what keeps the window open.
void TPrintQueueReviewForm::closeEvent(QCloseEvent* event) {
    if (!FormClose()) {
        event->ignore();
        return;
    }
    TThemedForm::closeEvent(event);
}

// Escape and the Close button.
void TPrintQueueReviewForm::reject() {
    if (FormClose())
        TThemedForm::reject();
}

} // namespace bh
