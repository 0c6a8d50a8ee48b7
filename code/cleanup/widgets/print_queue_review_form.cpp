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

enum TJobColumn { jcDocument, jcPrinter, jcOwner, jcSubmitted, jcStatus, jcSize, jcCount };

constexpr int kColumnWidths[jcCount] = {205, 155, 105, 125, 155, 78};
constexpr const char* kIdleStatus = "Select the jobs you no longer want printed.";

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

bool TPrintQueueReviewForm::Execute(QWidget* AOwner, const std::vector<TPrintQueueJobInfo>& Jobs,
                                    const TPrintQueueOptions& Options) {
    TPrintQueueReviewForm window(AOwner ? AOwner->window() : nullptr, Jobs, Options);
    window.exec();
    return window.GetChanged();
}

TPrintQueueReviewForm::TPrintQueueReviewForm(QWidget* AOwner, std::vector<TPrintQueueJobInfo> Jobs,
                                             TPrintQueueOptions Options)
    : TThemedForm(AOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FJobs(std::move(Jobs)), FOptions(std::move(Options)) {
    setWindowTitle(QStringLiteral("Review stale print jobs"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(8);

    IntroLabel =
        new QLabel(QStringLiteral("These older jobs are still held by local print queues. Review every "
                                  "document before cancelling it; Brenhavel never deletes spool files "
                                  "directly."),
                   this);
    IntroLabel->setWordWrap(true);
    IntroLabel->setMinimumHeight(38);
    layout->addWidget(IntroLabel);

    JobList = new QTreeWidget(this);
    JobList->setColumnCount(jcCount);
    JobList->setHeaderLabels({QStringLiteral("Document"), QStringLiteral("Printer"), QStringLiteral("Owner"),
                              QStringLiteral("Submitted"), QStringLiteral("Status"), QStringLiteral("Size")});
    JobList->headerItem()->setTextAlignment(jcSize, Qt::AlignRight | Qt::AlignVCenter);
    for (int column = 0; column < jcCount; ++column)
        JobList->setColumnWidth(column, kColumnWidths[column]);
    JobList->header()->setStretchLastSection(false);
    JobList->setRootIsDecorated(false);
    JobList->setUniformRowHeights(true);
    JobList->setSelectionMode(QAbstractItemView::SingleSelection);
    JobList->setSelectionBehavior(QAbstractItemView::SelectRows);
    JobList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(JobList, &QTreeWidget::itemClicked, this, [this] { JobListClick(); });
    connect(JobList, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { JobListItemChecked(item, column); });
    layout->addWidget(JobList, 1);

    StatusLabel = new QLabel(QString::fromUtf8(kIdleStatus), this);
    StatusLabel->setWordWrap(true);
    StatusLabel->setMinimumHeight(32);
    StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(StatusLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    CancelSelectedButton = new QPushButton(QStringLiteral("Cancel selected..."), this);
    CancelSelectedButton->setMinimumSize(135, 25);
    CancelSelectedButton->setEnabled(false);
    CancelSelectedButton->setAutoDefault(false);
    connect(CancelSelectedButton, &QPushButton::clicked, this, [this] { CancelSelectedButtonClick(); });
    buttons->addWidget(CancelSelectedButton);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setMinimumSize(95, 25);
    CloseButton->setAutoDefault(false);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);

    setMinimumSize(760, 390);
    resize(880, 430);
    PopulateJobs();
}

TPrintQueueReviewForm::~TPrintQueueReviewForm() {
    if (FTask) {
        try {
            FTask->Wait();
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
    QPalette colors = JobList->palette();
    colors.setColor(QPalette::Window, ToQColor(GetThemeMode() == TThemeMode::tmDark ? palette.GrayTextColor
                                                                                    : palette.WindowColor));
    JobList->setPalette(colors);
    for (QPushButton* button : {CancelSelectedButton, CloseButton})
        ApplyButtonTheme(button);
}

void TPrintQueueReviewForm::PopulateJobs() {
    const QSignalBlocker blocker(JobList);
    JobList->setUpdatesEnabled(false);
    JobList->clear();
    const int64_t offset = CurrentUtcOffsetSeconds();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(FJobs.size()));
    for (const TPrintQueueJobInfo& job : FJobs) {
        auto* item = new QTreeWidgetItem(
            {FromUtf8(job.DocumentName.empty() ? "(unnamed document)" : ToDisplayName(job.DocumentName)),
             FromUtf8(ToDisplayName(job.PrinterName)), FromUtf8(ToDisplayName(job.UserName)),
             FromUtf8(FormatPrintJobSubmitted(job.SubmittedUtc, offset)),
             FromUtf8(GetPrintJobStatusText(job)), FromUtf8(FormatByteSize(job.Size, false))});
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        item->setCheckState(jcDocument, Qt::Unchecked);
        item->setTextAlignment(jcSize, Qt::AlignRight | Qt::AlignVCenter);
        rows.push_back(item);
    }
    JobList->addTopLevelItems(rows);
    JobList->setUpdatesEnabled(true);
    if (QTreeWidgetItem* first = JobList->topLevelItem(0)) {
        JobList->setCurrentItem(first);
        JobList->setFocus();
    }
    UpdateSelectionState();
}

void TPrintQueueReviewForm::UpdateSelectionState() {
    int count = 0;
    for (int row = 0; row < JobList->topLevelItemCount(); ++row)
        if (JobList->topLevelItem(row)->checkState(jcDocument) == Qt::Checked)
            ++count;
    CancelSelectedButton->setEnabled(!FOperationActive && count > 0);
    if (!FOperationActive)
        StatusLabel->setText(count > 0 ? FromUtf8(fmt::format("{} job(s) selected.", count))
                                       : QString::fromUtf8(kIdleStatus));
}

void TPrintQueueReviewForm::JobListClick() {
    UpdateSelectionState();
}

void TPrintQueueReviewForm::JobListItemChecked(QTreeWidgetItem*, int Column) {
    if (Column == jcDocument)
        UpdateSelectionState();
}

void TPrintQueueReviewForm::CancelSelectedButtonClick() {
    if (FOperationActive)
        return;
    std::vector<TPrintQueueJobInfo> jobs;
    int64_t total = 0;
    for (int row = 0; row < JobList->topLevelItemCount() && row < static_cast<int>(FJobs.size()); ++row)
        if (JobList->topLevelItem(row)->checkState(jcDocument) == Qt::Checked) {
            jobs.push_back(FJobs[static_cast<size_t>(row)]);
            total = AddJobSize(total, FJobs[static_cast<size_t>(row)].Size);
        }
    if (jobs.empty()) {
        ShowOwnedMessageBox(this, "Print queue", "Select at least one print job to cancel.", mbiInformation);
        return;
    }
    const std::string question =
        fmt::format("Cancel {} selected print job(s), totaling {}?\r\n\r\nThe documents will be removed from "
                    "their queues and will not print. This cannot be undone.",
                    jobs.size(), FormatByteSize(total, false));
    if (ShowOwnedMessageBox(this, "Cancel print jobs", question, mbiWarning, mbbYesNo) == idYes)
        StartCancellation(jobs);
}

void TPrintQueueReviewForm::StartCancellation(const std::vector<TPrintQueueJobInfo>& Jobs) {
    FOperationActive = true;
    JobList->setEnabled(false);
    CancelSelectedButton->setEnabled(false);
    CloseButton->setEnabled(false);
    StatusLabel->setText(QStringLiteral("Cancelling selected jobs through CUPS..."));
    QPointer<TPrintQueueReviewForm> self(this);
    try {
        FTask = TThreadPool::Default().CreateTask([self, Jobs, options = FOptions] {
            std::vector<TPrintQueueDeleteResult> results;
            std::string errorText;
            try {
                CancelStalePrintJobs(results, Jobs, nullptr, options);
            } catch (...) {
                errorText = DescribeException(std::current_exception());
                LogDiagnostic("PrintQueue", "Cancelling print jobs failed; " + errorText);
            }
            GetUiThread()->Queue([self, results = std::move(results), errorText = std::move(errorText)] {
                if (self)
                    self->CompleteCancellation(results, errorText);
            });
        });
        FTask->Start();
    } catch (...) {
        FTask = nullptr;
        FOperationActive = false;
        JobList->setEnabled(true);
        CloseButton->setEnabled(true);
        UpdateSelectionState();
        StatusLabel->setText(
            FromUtf8("Print jobs could not be cancelled: " + DescribeException(std::current_exception())));
    }
}

void TPrintQueueReviewForm::CompleteCancellation(const std::vector<TPrintQueueDeleteResult>& Results,
                                                 const std::string& ErrorText) {
    FTask = nullptr;
    FOperationActive = false;
    JobList->setEnabled(false);
    CancelSelectedButton->setEnabled(false);
    CloseButton->setEnabled(true);
    int cancelled = 0;
    int failed = 0;
    const QSignalBlocker blocker(JobList);
    for (const TPrintQueueDeleteResult& result : Results) {
        const int row = RowOfJob(result.Job);
        if (row < 0 || row >= JobList->topLevelItemCount())
            continue;
        QTreeWidgetItem* item = JobList->topLevelItem(row);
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
    FChanged = FChanged || cancelled > 0;
    if (!ErrorText.empty())
        StatusLabel->setText(FromUtf8("Print jobs could not be cancelled: " + ErrorText));
    else if (failed > 0)
        StatusLabel->setText(FromUtf8(
            fmt::format("{} print job(s) cancelled; {} could not be cancelled.", cancelled, failed)));
    else
        StatusLabel->setText(FromUtf8(fmt::format("{} print job(s) cancelled.", cancelled)));
}

int TPrintQueueReviewForm::RowOfJob(const TPrintQueueJobInfo& Job) const {
    for (size_t row = 0; row < FJobs.size(); ++row)
        if (IsSamePrintJob(FJobs[row], Job))
            return static_cast<int>(row);
    return -1;
}

bool TPrintQueueReviewForm::FormClose() {
    if (!FOperationActive)
        return true;
    StatusLabel->setText(QStringLiteral("Wait for CUPS to finish cancelling the selected jobs."));
    return false;
}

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
