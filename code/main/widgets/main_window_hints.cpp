// The hint panel, the start hint, the error list and the small commands in
// the main window: where the controller's parts sit, what it asks of the
// window, and the hooks through which the rest of the window reaches it.

#include "foundation/diagnostic_log.h"
#include "main/folder_tree_columns.h"
#include "main/startup.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/command_bar.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/hints_and_commands_controller.h"
#include "main/widgets/main_window.h"
#include "main/widgets/scan_status_bar.h"
#include "ui/usage_counters.h"
#include "ui/widgets/about_box.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/name_list_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace bh {

namespace {

// Created without owner and shown modally, as the about box always is.
void ShowAboutBox(QWidget* owner, std::function<void()> rateBrenhavel) {
    TdlgHelp box(GetApplicationTitle(), LoadAppIcon(TAppIcon::aiProgram), {}, owner);
    box.OfferRateLink(std::move(rateBrenhavel));
    box.exec();
}

} // namespace

void TMainWindow::CreateHintsAndCommands() {
    fHints = std::make_unique<THintsAndCommandsController>(
        static_cast<IHintsAndCommandsHost&>(*this), THintsAndCommandsServices{.ShowAboutBox = ShowAboutBox});
    // The panel sits directly below the information bar.
    if (auto* layout = qobject_cast<QVBoxLayout*>(centralWidget()->layout())) {
        TFeatureHintPanel* panel = fHints->CreateFeatureHintPanel(centralWidget());
        layout->insertWidget(layout->indexOf(fInfoBar) + 1, panel);
    }
    fHints->CreateStartScanningDetail(fStartHint);
    if (auto* scanTab = qobject_cast<TBrenhavelToolBar*>(fCommandBar->widget(0)))
        fHints->CreateTreeCommands(fCommandBar, scanTab);
    fHints->CreateExportCommands(fCommandBar);
    fHints->CreateHelpCommands(fCommandBar);
    fHints->AttachErrorsLabel(fStatusPanels->lblErrors);
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (fHints && centralWidget())
        fHints->LayoutFeatureHintPanel(centralWidget()->width());
}

// ---- Hooks of the rest of the window ----

void TMainWindow::InvalidateReviews(int32_t scanGeneration) {
    for (TdlgNameList* review : findChildren<TdlgNameList*>())
        review->InvalidateReview(scanGeneration);
}

void TMainWindow::HideFeatureHint() {
    fHints->HideFeatureHint();
}

void TMainWindow::ShowNextFeatureHint(bool snapshotSaved, const std::string& saveCompareDetail) {
    fHints->ShowNextFeatureHint(snapshotSaved, saveCompareDetail);
}

void TMainWindow::IncrementUsageCounter(const char* counterName) {
    if (!bh::IncrementUsageCounter(counterName))
        LogDiagnostic("FeatureHints", std::string("Could not count ") + counterName + ".");
}

void TMainWindow::RecordApplicationError(const std::string& Caption, const std::string& Summary,
                                         const std::string& Details) {
    fHints->RecordApplicationError(Caption, Summary, Details);
}

void TMainWindow::AcknowledgeFeatureHint(TFeatureHintKind Kind) {
    fHints->AcknowledgeFeatureHint(Kind);
}

void TMainWindow::lblErrorsClick() {
    fHints->lblErrorsClick();
}

// Every expanded node but the first top-level one, which keeps its state.
void TMainWindow::btnCollapseFolderTreeClick() {
    TTreeNode* root = fTreeModel->GetRootNode();
    std::vector<TTreeNode*> expanded;
    fTreeModel->ForEachNode([&](TTreeNode* node) {
        if (node != root && node->Has(vsInitialized) && FileTreeView->IsNodeExpanded(node))
            expanded.push_back(node);
    });
    BeginTreeUpdate();
    // Children first, so that no collapse hides a node still to be collapsed.
    for (auto node = expanded.rbegin(); node != expanded.rend(); ++node)
        FileTreeView->SetNodeExpanded(*node, false);
    EndTreeUpdate();
}

// ---- What the controller asks of the window ----

bool TMainWindow::IsShownScan(const TIndexedRootFolder* Scan, int32_t Generation) {
    return fSession.IsCurrentScan(Scan, Generation);
}

ITaskPtr TMainWindow::StartAnalysisReader(TIndexedRootFolder* Scan, int32_t Generation,
                                          TThreadProc CancelProc, TThreadProc Proc) {
    return StartSaveTreeReader(Scan, Generation, std::move(CancelProc), std::move(Proc));
}

TFolderTreePresentation TMainWindow::FolderTreePresentation() {
    TFolderTreePresentation presentation;
    QHeaderView* header = FileTreeView->header();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        presentation.DisplayOrder.emplace_back(column, !header->isSectionHidden(column));
    }
    presentation.SortColumn = fTreeModel->GetSortColumn();
    presentation.SortDescending = fTreeModel->GetSortDirection() == sdDescending;
    return presentation;
}

} // namespace bh
