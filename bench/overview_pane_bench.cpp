// brenhavel-overview-pane-bench: the overview pane against its targets,
// offscreen, with a full result of eight sections of 56 rows (every row with
// three lines, an action and help):
//  - each stage of a calculation (ApplyOverviewProgress) and the final
//    result alone (ApplyOverview) on the UI thread: under 16 ms each, and
//    with the paint they cause;
//  - layout passes of the pane: none for a result that changes no section's
//    height, one for a width change (counted);
//  - memory: after 1,000 results in a row the pane holds no rows beyond its
//    sections' pools (counted).
//
//   brenhavel-overview-pane-bench [RUNS]
//
// Each time is the median, the 99th percentile and the worst of the runs, in
// milliseconds, with the load of the machine (shared) beside them.

#include "scan/scan_target.h"
#include "foundation/ui_thread.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "overview_bench_support.h"
#include "scan/indexed_root_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/qt_ui_thread.h"

#include <QApplication>
#include <QCursor>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bh;
using bench::kRowsPerSection;
using bench::Load;
using bench::Measure;
using TTimes = bench::TOverviewTimes;

constexpr int kWidth = 390;

TScanOverviewResult FullResult(const std::string& prefix) {
    TScanOverviewResult result;
    result.ChangeCaption = prefix + ": 1.2 GB more than in the saved scan";
    result.Cleanup = bench::OverviewRows(oekCleanup, prefix + " cache", 1 << 20);
    result.ReviewItems = bench::OverviewRows(oekReview, prefix + " review", 3 << 19);
    result.Changed = bench::OverviewRows(oekChange, prefix + " change", 1 << 21);
    result.Concentrations = bench::OverviewRows(oekFolder, prefix + " folder", 5 << 19);
    result.LargeFiles = bench::OverviewRows(oekFile, prefix + " file", 3 << 20);
    result.InstalledApps = bench::OverviewRows(oekInstalledApp, prefix + " app", 7 << 19);
    result.SystemFiles = bench::OverviewRows(oekSystem, prefix + " system", 1 << 22);
    return result;
}

TScanOverviewResult Stage(TOverviewProgressStage stage, const TScanOverviewResult& full) {
    TScanOverviewResult part;
    switch (stage) {
    case opsCleanup:
        part.Cleanup = full.Cleanup;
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
        part.Concentrations = full.Concentrations;
        part.LargeFiles = full.LargeFiles;
        part.SystemFiles = full.SystemFiles;
        break;
    }
    return part;
}

TAutomaticDuplicateResult Duplicates() {
    TAutomaticDuplicateResult result;
    for (int i = 0; i < kRowsPerSection; ++i)
        result.Groups.push_back({.FileName = "copy " + std::to_string(i) + ".iso",
                                 .FileSize = (kRowsPerSection - i) << 20,
                                 .FileCount = 2,
                                 .PotentialReclaimableSize = (kRowsPerSection - i) << 20,
                                 .Files = {{.FileName = "a.iso", .ParentFolder = "/x"},
                                           {.FileName = "a.iso", .ParentFolder = "/y"}}});
    return result;
}

void Paint() {
    QCoreApplication::processEvents();
}

bool Shows(const TOverviewSection* section, const std::vector<TOverviewEntry>& rows) {
    return section->GetPendingUpdate().Kind == opukNone && section->GetVisibleRowCount() > 0 &&
           section->GetRows()[0]->GetEntry().Caption == rows[0].Caption;
}

int Run(int runs, TIndexedRootFolder& scan) {
    std::printf("brenhavel-overview-pane-bench: 8 sections of %d rows, %d runs, width %d, load %s\n",
                kRowsPerSection, runs, kWidth, Load().c_str());
    TScanOverviewPane pane;
    // Away from the pointer: a row under it would hold its section's updates back.
    pane.setGeometry(200, 200, kWidth, 800);
    pane.show();
    pane.ApplyPossibleDuplicateCandidates(Duplicates(), 1);
    // Three sets of rows, so that every apply below replaces what is shown.
    const TScanOverviewResult results[] = {FullResult("first"), FullResult("second"), FullResult("third")};
    const TOverviewProgressStage stages[] = {opsCleanup, opsReviewItems, opsInstalledApps,
                                             opsFolderAndFileAnalysis};
    const char* stageNames[] = {"stage: clean-up", "stage: review", "stage: installed applications",
                                "stage: folders, files and changes"};
    std::vector<TScanOverviewResult> parts[3];
    for (int r = 0; r < 3; ++r)
        for (TOverviewProgressStage stage : stages)
            parts[r].push_back(Stage(stage, results[r]));
    TTimes stageTimes[4], stagePaint[4], final, finalPaint;
    for (int i = 0; i < runs; ++i) {
        const int staged = (2 * i) % 3;
        const int whole = (2 * i + 1) % 3;
        // A preserving refresh: the rows stay until the new ones come, as on screen.
        pane.BeginOverviewRefresh(
            {.Scan = &scan, .PresentationGeneration = 1, .Existing = TExistingRows::Preserve});
        for (size_t s = 0; s < 4; ++s) {
            double ms = Measure(
                [&] { pane.ApplyOverviewProgress(stages[s], &parts[staged][s], TExistingRows::Replace); });
            stageTimes[s].Add(ms);
            stagePaint[s].Add(ms + Measure(Paint));
        }
        pane.ApplyOverview(&results[staged]);
        Paint();
        pane.BeginOverviewRefresh(
            {.Scan = &scan, .PresentationGeneration = 1, .Existing = TExistingRows::Preserve});
        const double ms = Measure([&] { pane.ApplyOverview(&results[whole]); });
        const TOverviewSectionSet& sections = pane.GetSections();
        const TScanOverviewResult& shown = results[whole];
        if (!Shows(sections.Cleanup, shown.Cleanup) || !Shows(sections.Review, shown.ReviewItems) ||
            !Shows(sections.InstalledApps, shown.InstalledApps) || !Shows(sections.Changed, shown.Changed) ||
            !Shows(sections.LargeFiles, shown.LargeFiles)) {
            std::printf("the result was not shown: the figures would be wrong\n");
            return 1;
        }
        final.Add(ms);
        finalPaint.Add(ms + Measure(Paint));
    }
    std::printf("each stage of a calculation (ApplyOverviewProgress):\n");
    for (size_t s = 0; s < 4; ++s) {
        stageTimes[s].Print(stageNames[s], 16);
        stagePaint[s].Print((std::string(stageNames[s]) + ", with paint").c_str(), 16);
    }
    std::printf("the final result alone, every section (ApplyOverview):\n");
    final.Print("apply", 16);
    finalPaint.Print("apply and paint", 16);

    // The same rows again change no height; a new width does.
    const int32_t before = pane.GetSectionLayoutCount();
    const int32_t passesBefore = pane.GetPlacePassCount();
    pane.BeginOverviewRefresh(
        {.Scan = &scan, .PresentationGeneration = 1, .Existing = TExistingRows::Preserve});
    pane.ApplyOverview(&results[0]);
    pane.ApplyOverview(&results[0]);
    const int32_t unchanged = pane.GetSectionLayoutCount() - before;
    const int32_t widthBefore = pane.GetSectionLayoutCount();
    pane.resize(kWidth + 40, 800);
    std::printf("layouts: %d for two results that change no height, %d for a width change (%d placing passes "
                "in all)\n",
                unchanged, pane.GetSectionLayoutCount() - widthBefore,
                pane.GetPlacePassCount() - passesBefore);

    // 1,000 results in a row, some with every row of a section shown.
    for (int i = 0; i < 1000; ++i) {
        pane.BeginOverviewRefresh({.Scan = &scan, .PresentationGeneration = 2 + i});
        pane.ApplyOverview(&results[i % 3]);
        if (i % 100 == 0)
            for (int click = 0; click < 8; ++click)
                pane.GetSections().Concentrations->ShowMoreClick();
        if (i % 50 == 0)
            Paint();
    }
    Paint();
    size_t pooled = 0;
    size_t largest = 0;
    for (TOverviewSection* section : SectionsInDisplayOrder(pane.GetSections())) {
        pooled += section->GetRows().size();
        largest = std::max(largest, section->GetRows().size());
    }
    const size_t rows = static_cast<size_t>(pane.findChildren<TOverviewRow*>().size());
    std::printf("after 1,000 results: %zu rows, %zu in the sections' pools (largest pool %zu, at most %d)\n",
                rows, pooled, largest, kRowsPerSection);
    return rows == pooled && largest <= kRowsPerSection ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Settings and the log go to a folder of the benchmark's own.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / "brenhavel-overview-pane-bench";
    std::filesystem::create_directories(home / "drive");
    std::ofstream(home / "drive" / "a.txt") << "a";
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QApplication application(argc, argv);
    QCursor::setPos(0, 0);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    // A fixed light theme: nothing of the machine's settings is read.
    ProcessThemeState().SetSources({nullptr, [] { return std::optional<int64_t>(1); }});
    RefreshThemeMode();
    TIndexedRootFolder scan(MakeScanTarget((home / "drive").string()));
    scan.CheckInitialize();
    const int result = Run(runs, scan);
    std::filesystem::remove_all(home);
    return result;
}
