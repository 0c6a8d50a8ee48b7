// brenhavel-overview-widgets-bench: the overview's sections against their
// speed targets, offscreen, with eight sections of 56 rows each (every row
// with three lines, an action and help):
//  - applying one section's entries on the UI thread: under 16 ms, with 7
//    rows shown (show more offered) and with all 56 shown, each followed by
//    the paint it causes (the section stands at the top of an 800-pixel
//    column, in view);
//  - a search keystroke (all eight sections filtered and re-bound, then
//    painted): under 10 ms;
//  - layout passes of a pane-like column that lays out only when the
//    sections' layout key changed: none for an unchanged update, one for a
//    width change (counted);
//  - row warm-up: at most one row per call of the 500 ms tick, 56 in all,
//    and the longest call.
//
//   brenhavel-overview-widgets-bench [RUNS]
//
// Each time is the median, the 99th percentile and the worst of the runs, in
// milliseconds, with the load of the machine (shared) beside them.

#include "foundation/ui_thread.h"
#include "overview/widgets/overview_section.h"
#include "overview/widgets/overview_section_set.h"
#include "overview/widgets/overview_section_titles.h"
#include "overview_bench_support.h"
#include "ui/theme_state.h"
#include "ui/widgets/qt_ui_thread.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// A pane-like column: the eight sections one below the other, laid out only
// when their key changed.
struct TColumn {
    QWidget Widget;
    TOverviewSectionSet Sections;
    std::string LayoutKey;
    int LayoutPasses = 0;

    TColumn() {
        TOverviewSection** fields[] = {&Sections.Changed,       &Sections.Cleanup,
                                       &Sections.Review,        &Sections.PossibleDuplicates,
                                       &Sections.InstalledApps, &Sections.Concentrations,
                                       &Sections.LargeFiles,    &Sections.System};
        for (TOverviewSection** field : fields) {
            *field = new TOverviewSection(&Widget);
            (*field)->resize(kWidth, (*field)->height());
            (*field)->SetOnHeightChanged([this] { Layout(); });
        }
        // Away from the pointer: a row under it would hold every update back.
        Widget.setGeometry(200, 200, kWidth, 800);
    }

    void Layout() {
        const std::string key = BuildOverviewLayoutKey(Widget.width(), Sections, false, {});
        if (key == LayoutKey)
            return;
        LayoutKey = key;
        ++LayoutPasses;
        int y = 0;
        for (TOverviewSection* section : SectionsInDisplayOrder(Sections)) {
            if (!section->IsSectionVisible())
                continue;
            section->setGeometry(0, y, Widget.width(), section->height());
            y += section->height() + 8;
        }
    }

    void Fill(const std::string& prefix, bool allowShowMore) {
        int64_t scale = 1 << 20;
        for (TOverviewSection* section : SectionsInDisplayOrder(Sections)) {
            section->SetEntries(kLargestFoldersTitle, bench::OverviewRows(oekCleanup, prefix, scale),
                                allowShowMore);
            scale += 1 << 18;
        }
        Layout();
    }
};

void Paint() {
    QCoreApplication::processEvents();
}

int Run(int runs) {
    std::printf("brenhavel-overview-widgets-bench: 8 sections of %d rows, %d runs, width %d, load %s\n",
                kRowsPerSection, runs, kWidth, Load().c_str());
    {
        TColumn column;
        column.Widget.show();
        for (bool allowShowMore : {true, false}) {
            column.Fill("warm", allowShowMore);
            Paint();
            TTimes apply, applyAndPaint;
            const std::vector<TOverviewEntry> a = bench::OverviewRows(oekCleanup, "first", 1 << 20);
            const std::vector<TOverviewEntry> b = bench::OverviewRows(oekCleanup, "second", 3 << 19);
            for (int i = 0; i < runs; ++i) {
                const std::vector<TOverviewEntry>& entries = i % 2 ? a : b;
                double ms = Measure([&] {
                    column.Sections.Changed->SetEntries(kWhatChangedTitle, entries, allowShowMore);
                    column.Layout();
                });
                const TOverviewSection& shown = *column.Sections.Changed;
                if (shown.GetPendingUpdate().Kind != opukNone ||
                    shown.GetRows()[0]->GetEntry().Caption != entries[0].Caption ||
                    shown.GetVisibleRowCount() != (allowShowMore ? 7 : kRowsPerSection)) {
                    std::printf("the update was not shown: the figures would be wrong\n");
                    return 1;
                }
                apply.Add(ms);
                ms += Measure(Paint);
                applyAndPaint.Add(ms);
            }
            std::printf("one section's entries, %s:\n", allowShowMore ? "7 rows shown" : "all 56 rows shown");
            apply.Print("apply", 16);
            apply.Values.clear();
            applyAndPaint.Print("apply and paint", 16);
        }

        column.Fill("search", true);
        Paint();
        TTimes keystroke;
        const char* texts[] = {"fold", "folde", "folder 1", "folder 2", "part", "nothing"};
        for (int i = 0; i < runs; ++i) {
            const std::string text = texts[i % std::size(texts)];
            keystroke.Add(Measure([&] {
                for (TOverviewSection* section : SectionsInDisplayOrder(column.Sections))
                    section->SetSearchText(text);
                column.Layout();
                Paint();
            }));
        }
        std::printf("a search keystroke (8 sections, filtered, bound, laid out, painted):\n");
        keystroke.Print("keystroke", 10);
        for (TOverviewSection* section : SectionsInDisplayOrder(column.Sections))
            section->SetSearchText({});

        column.Fill("same", true);
        Paint();
        const int before = column.LayoutPasses;
        column.Fill("same", true);
        column.Fill("other", true); // new entries, the same count
        const int unchanged = column.LayoutPasses - before;
        column.Widget.resize(kWidth + 40, 800);
        const int widthBefore = column.LayoutPasses;
        column.Layout();
        std::printf("layout passes: %d for two unchanged updates of 8 sections, %d for a width change\n",
                    unchanged, column.LayoutPasses - widthBefore);
    }

    TColumn fresh;
    fresh.Widget.show();
    int32_t next = 0;
    int rows = 0;
    int most = 0;
    TTimes tick;
    for (int call = 0; call < 100; ++call) {
        size_t before = 0;
        for (TOverviewSection* section : SectionsInDisplayOrder(fresh.Sections))
            before += section->GetRows().size();
        tick.Add(Measure([&] { WarmOverviewRows(fresh.Sections, next); }));
        size_t after = 0;
        for (TOverviewSection* section : SectionsInDisplayOrder(fresh.Sections))
            after += section->GetRows().size();
        most = std::max(most, static_cast<int>(after - before));
        rows += static_cast<int>(after - before);
    }
    std::printf("row warm-up over 100 ticks: %d rows in all, at most %d per tick\n", rows, most);
    tick.Print("one tick", 16);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QApplication application(argc, argv);
    QCursor::setPos(0, 0);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    // A fixed light theme: nothing of the machine's settings is read.
    ProcessThemeState().SetSources({nullptr, [] { return std::optional<int64_t>(1); }});
    RefreshThemeMode();
    return Run(runs);
}
