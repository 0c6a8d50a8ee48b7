/*
 * Gives the pane tests sample data, readers of what a section shows, and a fixture that drives a
 * live pane. The builder functions make entries and results with fixed captions and amounts, which
 * a test can cut down to one progress stage. The fixture points the configuration and data
 * directories into a temporary folder, loads the options, then creates and shows a pane whose
 * callbacks append to its members. A test usually presents a result, then compares the captions on
 * screen with the captions of the entries it passed in.
 */
#pragma once
// A shown overview pane with a settings store of its own, what it raised,
// and results of a calculation with rows in every section.

#include "foundation/options.h"
#include "foundation/scan_target.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "overview_widget_test_support.h"
#include "scan/indexed_root_folder.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <QCursor>
#include <gtest/gtest.h>
#include <memory>

namespace bh::test {

constexpr int64_t MB = 1024 * 1024;
constexpr int64_t GB = 1024 * MB;

// Only the kind differs from what FolderRows builds, so captions and amounts follow the same
// pattern in every section filled this way.
inline std::vector<TOverviewEntry> Rows(TOverviewEntryKind kind, int count, const std::string& prefix) {
    std::vector<TOverviewEntry> rows = FolderRows(count, prefix);
    for (TOverviewEntry& row : rows)
        row.Kind = kind;
    return rows;
}

// Amounts fall with the index, so the rows are already in descending order: a count of 3 gives 30,
// 20 and 10 MB. BarValue equals Amount in each row.
inline std::vector<TOverviewEntry> ChangeRows(int count) {
    std::vector<TOverviewEntry> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({.Kind = oekChange,
                        .ChangeKind = ockFolderGrew,
                        .Path = "/home/user/grew " + std::to_string(i),
                        .Caption = "grew " + std::to_string(i),
                        .Detail = "Grew since the saved scan",
                        .Amount = (count - i) * 10 * MB,
                        .BarValue = (count - i) * 10 * MB});
    return rows;
}

// A calculation's final result with rows in every section.
inline TScanOverviewResult FullResult() {
    // Nine concentrations exceed the default limit of 7 in Captions, so this section can show that
    // rows are cut off; the others stay below it. ChangedMissing keeps its default value.
    TScanOverviewResult result;
    result.CleanupRecyclePath = "/home/user/.local/share/Trash";
    result.CleanupTempPath = "/tmp";
    result.ComparisonExcludedPaths = {"/home/user/.cache"};
    result.ChangeCaption = "1.2 GB more than in the saved scan";
    result.Cleanup = Rows(oekCleanup, 3, "Cache");
    result.ReviewItems = Rows(oekReview, 2, "Downloads");
    result.Changed = ChangeRows(3);
    result.Concentrations = FolderRows(9, "Folder");
    result.LargeFiles = Rows(oekFile, 3, "File");
    result.SystemFiles = Rows(oekSystem, 2, "System");
    result.InstalledApps = Rows(oekInstalledApp, 2, "App");
    return result;
}

// The part of a result a stage publishes.
inline TScanOverviewResult StageResult(TOverviewProgressStage stage, const TScanOverviewResult& full) {
    // Fields of other stages keep their defaults, and a stage without a case yields an entirely
    // default result. ComparisonExcludedPaths is copied by no stage.
    TScanOverviewResult part;
    switch (stage) {
    case opsCleanup:
        part.Cleanup = full.Cleanup;
        part.CleanupRecyclePath = full.CleanupRecyclePath;
        part.CleanupTempPath = full.CleanupTempPath;
        break;
    case opsInstalledApps:
        part.InstalledApps = full.InstalledApps;
        break;
    case opsReviewItems:
        part.ReviewItems = full.ReviewItems;
        break;
    case opsFolderAndFileAnalysis:
        part.ChangeCaption = full.ChangeCaption;
        part.Changed = full.Changed;
        part.ChangedMissing = full.ChangedMissing;
        part.Concentrations = full.Concentrations;
        part.LargeFiles = full.LargeFiles;
        part.SystemFiles = full.SystemFiles;
        break;
    }
    return part;
}

// The captions a section shows, in order.
inline std::vector<std::string> Shown(const TOverviewSection* section) {
    std::vector<std::string> captions;
    // Bounded by the visible count rather than the size of GetRows(), so rows the section holds
    // but does not show are left out.
    for (int32_t i = 0; i < section->GetVisibleRowCount(); ++i)
        captions.push_back(section->GetRows()[static_cast<size_t>(i)]->GetEntry().Caption);
    return captions;
}

// The expected side of a comparison with Shown: at most `limit` captions in entry order, and all
// of them when there are fewer.
inline std::vector<std::string> Captions(const std::vector<TOverviewEntry>& rows, size_t limit = 7) {
    std::vector<std::string> captions;
    for (size_t i = 0; i < rows.size() && i < limit; ++i)
        captions.push_back(rows[i].Caption);
    return captions;
}

// Member order matters: fHome comes first because the environment overrides and the scan use its
// path, and reverse destruction removes it last.
class OverviewPaneTest : public testing::Test {
protected:
    TempFolder fHome;
    ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    std::unique_ptr<TScanOverviewPane> fPane;
    TOverviewSectionSet fSections;
    std::vector<std::string> fNavigated;
    std::vector<TOverviewEntry> fActions;
    std::vector<std::string> fSelected;
    int fRated = 0;
    std::unique_ptr<TIndexedRootFolder> fScan;

    OverviewPaneTest() {
        // Runs after the member initialisers, so both XDG variables already point into fHome, and
        // before the pane is created.
        GetOptions().Load();
        // The pane is placed at (100, 100), so a pointer at the origin lies outside it and does
        // not hover over a row.
        QCursor::setPos(0, 0);
        fPane = MakePane();
    }

    // The callbacks capture the fixture, so the returned pane must not outlive it. Each call also
    // redirects fSections to the new pane, while fPane changes only if the caller assigns the
    // result.
    std::unique_ptr<TScanOverviewPane> MakePane() {
        auto pane = std::make_unique<TScanOverviewPane>();
        pane->SetEvents(
            {.OnComparisonSelected = [this](const std::string& name) { fSelected.push_back(name); },
             .OnRateRequested = [this] { ++fRated; },
             .OnNavigate = [this](QWidget*, const std::string& path) { fNavigated.push_back(path); },
             .OnAction = [this](QWidget*, const TOverviewEntry& entry) { fActions.push_back(entry); }});
        pane->setGeometry(100, 100, 390, 700);
        pane->show();
        fSections = pane->GetSections();
        return pane;
    }

    // A scanned folder with a file.
    TIndexedRootFolder& Scan() {
        // Built on first use and reused, so repeated calls return the same object. The file has to
        // exist before CheckInitialize reads the folder.
        if (!fScan) {
            fHome.WriteFile("drive/data/a.txt", "abc");
            fScan = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fHome / "drive"));
            fScan->CheckInitialize();
        }
        return *fScan;
    }

    // A scan of generation `generation` presented with a full result.
    void Present(int32_t generation, const TScanOverviewResult& result = FullResult()) {
        // The same generation goes to both Begin calls, which precede the result. A default
        // `result` is a temporary that lives until the Present call's full expression ends, so its
        // address is valid only that long.
        fPane->BeginScanProcessing({.RootPath = Scan().GetFullPath(), .PresentationGeneration = generation});
        fPane->BeginOverviewRefresh({.Scan = &Scan(), .PresentationGeneration = generation});
        fPane->ApplyOverview(&result);
    }
};

} // namespace bh::test
