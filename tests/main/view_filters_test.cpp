// The view filters without the window: what each switch does, the sort the
// comparison view replaces, the file-name filter and the cut-off menus, and
// the overview host's width rules.

#include "foundation/file_time_helpers.h"
#include "main/overview_pane_width.h"
#include "main/view_filters.h"
#include "platform/find_data.h"
#include "platform/locale_format.h"
#include "scan/indexed_root_folder.h"

#include <gtest/gtest.h>
#include <set>

namespace bh {
namespace {

// The folder tree and the ribbon as a switch finds them, and what it did to
// them in the order the view filter commands do it.
struct TViewRecord {
    bool Scan = true;
    bool Reference = false;
    TTreeSort Sort;
    std::set<int32_t> Hidden = {ftcSizeChange};
    TFilterKind Pressed = fkNoFilter;
    std::vector<std::string> Calls;

    // The record hands its own state to SetCurrentFilter and carries out the returned step in one
    // fixed order, writing each act into Calls. The tests compare that list whole, so moving a
    // block here changes what they see. An ask ends the switch at once, and a step that is not
    // Switched leaves Calls and Pressed as they were.
    void Switch(TViewFilters& filters, TFilterKind kind, TFilterSwitch when) {
        const TViewFilterSwitch step = filters.SetCurrentFilter(
            kind, when,
            {.ScanShown = Scan,
             .ReferenceLoaded = Reference,
             .Sort = Sort,
             .IsColumnVisible = [this](int32_t column) { return !Hidden.count(column); }});
        if (step.Ask) {
            Calls.push_back("ask " + std::to_string(*step.Ask));
            Pressed = step.Pressed;
            return;
        }
        if (!step.Switched)
            return;
        Pressed = step.Pressed;
        if (step.Rescan)
            Calls.push_back("rescan");
        // The comparison uses SortFirst on the way in and SortAfter on the way out: its own sort
        // lands before the marking when it begins, and the old sort returns after the marking when
        // it ends.
        if (step.SortFirst)
            ApplySort(*step.SortFirst);
        if (step.MarkDifference) {
            Calls.push_back(step.HideCaption);
            Calls.push_back(*step.MarkDifference ? "mark changed" : "mark empty");
        }
        if (step.SortAfter)
            ApplySort(*step.SortAfter);
        Calls.push_back("changed");
    }

private:
    void ApplySort(const TTreeSort& sort) {
        Sort = sort;
        Calls.push_back("sort " + std::to_string(sort.Column));
    }
};

TEST(ViewFiltersTest, SwitchingFiltersRescansOnlyWhenTheFilterChanges) {
    TViewRecord host;
    TViewFilters filters;
    // A kind without a filter yet asks for one and stays where it was.
    host.Switch(filters, fkCreatedSince, TFilterSwitch::fsWhenChanged);
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"ask 1"}));
    EXPECT_EQ(filters.GetKind(), fkNoFilter);
    EXPECT_EQ(host.Pressed, fkNoFilter);

    struct TStep {
        TFilterKind Kind;
        bool Force;
        std::vector<std::string> Calls;
    };
    // Both kinds get their filter up front, so no row below asks. Storing a filter does not put it
    // in force: the first row still finds no filter to drop and expects no rescan.
    filters.SetFilterOf(fkCreatedSince, MakeCutOffFilter(fkCreatedSince, 45000));
    filters.SetFilterOf(fkFileName, MakeFileNameViewFilter("*.jpg", "").Filter);
    // Each row starts from the kind the row before left in force, so the order matters. The fourth
    // row, for example, names the kind already set by the second and gets its rescan only because
    // Force is true.
    const TStep steps[] = {
        // No filter when none was in force: nothing to scan again.
        {fkNoFilter, true, {"changed"}},
        {fkCreatedSince, false, {"rescan", "changed"}},
        // The pressed button again does nothing; a cut-off item forces the switch.
        {fkCreatedSince, false, {}},
        {fkCreatedSince, true, {"rescan", "changed"}},
        {fkFileName, false, {"rescan", "changed"}},
        {fkNoFilter, false, {"rescan", "changed"}},
        {fkNoFilter, false, {}},
    };
    host.Calls.clear();
    for (const TStep& step : steps) {
        host.Calls.clear();
        host.Switch(filters, step.Kind, step.Force ? TFilterSwitch::fsAlways : TFilterSwitch::fsWhenChanged);
        EXPECT_EQ(host.Calls, step.Calls) << step.Kind;
        EXPECT_EQ(filters.GetKind(), step.Kind);
        EXPECT_EQ(host.Pressed, step.Kind);
        EXPECT_EQ(filters.GetCurrentFilter() != nullptr, step.Kind != fkNoFilter) << step.Kind;
    }
    // Without a scan a filter is only recorded for the next scan.
    host.Scan = false;
    host.Calls.clear();
    host.Switch(filters, fkFileName, TFilterSwitch::fsWhenChanged);
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"changed"}));
    EXPECT_NE(filters.GetCurrentFilter(), nullptr);
}

TEST(ViewFiltersTest, TheComparisonViewSortsBySizeChangeAndGivesTheSortBack) {
    struct TCase {
        const char* Name;
        TTreeSort Before;
        std::set<int32_t> HiddenMeanwhile;
        TTreeSort After;
    };
    // After is the first of these that is possible on leaving: the sort from before if its column
    // is still visible, then allocated size descending, then name ascending. With Modified hidden
    // the second applies; with column 3 hidden as well, the third.
    const TCase cases[] = {
        {"allocated size", {ftcAllocatedSize, sdDescending}, {}, {ftcAllocatedSize, sdDescending}},
        {"name", {ftcName, sdAscending}, {}, {ftcName, sdAscending}},
        {"the sorted column hidden meanwhile",
         {ftcModified, sdAscending},
         {ftcModified},
         {ftcAllocatedSize, sdDescending}},
        {"column 3 hidden too",
         {ftcModified, sdAscending},
         {ftcModified, ftcAllocatedSize},
         {ftcName, sdAscending}},
    };
    for (const TCase& c : cases) {
        TViewRecord host;
        TViewFilters filters;
        host.Sort = c.Before;
        // Without a reference the user is asked to open a saved scan.
        host.Switch(filters, fkDifference, TFilterSwitch::fsWhenChanged);
        EXPECT_EQ(host.Calls, (std::vector<std::string>{"ask 4"})) << c.Name;
        EXPECT_EQ(filters.GetKind(), fkNoFilter) << c.Name;
        host.Reference = true;
        host.Calls.clear();
        host.Switch(filters, fkDifference, TFilterSwitch::fsWhenChanged);
        // No "rescan" is expected although a scan is shown: entering the comparison only sorts and
        // marks the tree.
        EXPECT_EQ(host.Calls, (std::vector<std::string>{"sort 1", "Hide unchanged files and folders",
                                                        "mark changed", "changed"}))
            << c.Name;
        EXPECT_EQ(host.Sort, (TTreeSort{ftcSizeChange, sdDescending})) << c.Name;
        // The columns are hidden only once the comparison is on, so the test fails if visibility
        // is judged on entry instead of on leaving.
        for (int32_t column : c.HiddenMeanwhile)
            host.Hidden.insert(column);
        host.Calls.clear();
        host.Switch(filters, fkNoFilter, TFilterSwitch::fsAlways);
        EXPECT_EQ(host.Calls, (std::vector<std::string>{"Hide empty folders", "mark empty",
                                                        "sort " + std::to_string(c.After.Column), "changed"}))
            << c.Name;
        EXPECT_EQ(host.Sort, c.After) << c.Name;
    }
    // A saved sort by "Size Change" itself is never given back.
    TViewRecord host;
    host.Reference = true;
    // With nothing hidden, the Size Change column is visible, so visibility cannot be the reason
    // the saved sort becomes allocated size descending.
    host.Hidden.clear();
    host.Sort = {ftcSizeChange, sdAscending};
    TViewFilters filters;
    host.Switch(filters, fkDifference, TFilterSwitch::fsWhenChanged);
    EXPECT_EQ(filters.GetSortBeforeComparison(), (TTreeSort{ftcAllocatedSize, sdDescending}));
}

TEST(ViewFiltersTest, TheFileNameFilterFromTheDialogsTwoPatterns) {
    struct TCase {
        const char* Include;
        const char* Exclude;
        const char* Caption;
    };
    // "*.*" as the exclude pattern takes nothing out, or the first row would show no file at all.
    // In the last row a.jpg matches both patterns and stays out, because exclude wins over
    // include.
    const TCase cases[] = {
        {"*.*", "*.*", "File name like *.*"},
        {"*", "", "File name like *.*"},
        {"*.jpg", "", "File name like *.jpg"},
        {"", "*.tmp", "File name NOT like *.tmp"},
        {"*.jpg", "a*", "File name like *.jpg and not like a*"},
    };
    TScanTarget target{.RootPath = "/r",
                       .Space = {.SectorsPerCluster = 8, .BytesPerSector = 512},
                       .SpaceError = ERROR_SUCCESS};
    TIndexedRootFolder root(target);
    auto file = [&](const char* name) {
        TFindData data;
        data.cFileName = name;
        return root.AddChild(data, -1);
    };
    TIndexedFile* photo = file("a.jpg");
    TIndexedFile* temp = file("b.tmp");
    TIndexedFile* other = file("c.jpg");
    // Rows run parallel to cases, and the columns are a.jpg, b.tmp and c.jpg. A new case needs its
    // row at the same position, or i reads a wrong row or past the end.
    const bool shows[][3] = {{true, true, true},
                             {true, true, true},
                             {true, false, true},
                             {true, false, true},
                             {false, false, true}};
    int i = 0;
    for (const TCase& c : cases) {
        const TFileNameFilterChoice choice = MakeFileNameViewFilter(NormalizeFileNameWildcard(c.Include),
                                                                    NormalizeFileNameWildcard(c.Exclude));
        EXPECT_EQ(choice.Caption, c.Caption);
        EXPECT_EQ(choice.Filter->IncludeFileOrFolder(*photo), shows[i][0]) << c.Caption;
        EXPECT_EQ(choice.Filter->IncludeFileOrFolder(*temp), shows[i][1]) << c.Caption;
        EXPECT_EQ(choice.Filter->IncludeFileOrFolder(*other), shows[i][2]) << c.Caption;
        ++i;
    }
    EXPECT_EQ(FileNameFilterFromOption("*.txt").Caption, "File name like *.txt");
}

TEST(ViewFiltersTest, CutOffsAreWholeDaysBeforeTheClickOrTheChosenDate) {
    TFormatSettings settings;
    settings.ShortDateFormat = "%d/%m/%Y";
    SetUserFormatSettings(settings);
    // The fraction .75 is 18:00, and it must survive the subtraction: a day back gives 44999.75,
    // not midnight. Quarter days are exact in binary floating point, so EXPECT_EQ needs no
    // tolerance.
    const TDateTime now = 45000.75;
    const TDateTime since = 44990;
    const std::pair<TCutOffItem, TDateTime> dates[] = {{coDay, now - 1},    {coWeek, now - 7},
                                                       {coMonth, now - 30}, {coQuarter, now - 90},
                                                       {coYear, now - 365}, {coSince, since}};
    for (const auto& [item, date] : dates)
        EXPECT_EQ(CutOffDate(item, now, since), date) << item;
    EXPECT_EQ(CutOffButtonCaption(fkCreatedSince, coDay, 0), "Created in\npast 24 hours");
    EXPECT_EQ(CutOffButtonCaption(fkModifiedSince, coYear, 0), "Modified in\npast year");
    // Only coSince puts the date into the caption. Day 44990 is 5 March 2023, so with the pattern
    // set above the second line reads "since 05/03/2023".
    EXPECT_EQ(CutOffButtonCaption(fkModifiedSince, coSince, since),
              "Modified\nsince " + FormatSystemTime("%d/%m/%Y", DecodeDateTime(since)));
    EXPECT_STREQ(CutOffItemCaption(coQuarter), "90 days");
    // The format settings outlive this test, so they are set again to keep the pattern above from
    // reaching later tests.
    SetUserFormatSettings(ReadFormatSettings(""));
}

TEST(ViewFiltersTest, CreatedSinceLeavesOutFilesWithoutABirthTime) {
    TIndexedRootFolder root(TScanTarget{.RootPath = "/r"});
    const FILETIME now = CurrentFileTime();
    const TDateTime cutOff = FileTimeToDateTime(now) - 1;
    auto add = [&](const char* name, FILETIME created, bool folder) {
        TFindData data;
        data.cFileName = name;
        data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        data.ftCreationTime = data.ftLastWriteTime = created;
        return root.AddChild(data, -1);
    };
    const IFileFilterPtr created = MakeCutOffFilter(fkCreatedSince, cutOff);
    const IFileFilterPtr modified = MakeCutOffFilter(fkModifiedSince, cutOff);
    // FILETIME counts in steps of 100 ns: 86,400 seconds times 10,000,000 gives one day.
    const uint64_t day = 864'000'000'000ull;
    const FILETIME after = now;
    const FILETIME before = FileTimeFromTicks(FileTimeTicks(now) - 2 * day);
    // The file system keeps no birth time: the field stays 0.
    EXPECT_FALSE(created->IncludeFileOrFolder(*add("unknown.txt", FILETIME{}, false)));
    EXPECT_FALSE(created->IncludeFileOrFolder(*add("old.txt", before, false)));
    EXPECT_TRUE(created->IncludeFileOrFolder(*add("new.txt", after, false)));
    EXPECT_TRUE(modified->IncludeFileOrFolder(*add("new2.txt", after, false)));
    // This folder has the same zero creation time as unknown.txt but passes: the directory
    // attribute exempts it from the cut-off.
    EXPECT_TRUE(created->IncludeFileOrFolder(*add("folder", FILETIME{}, true)));
}

TEST(OverviewPaneWidthTest, TheHostStaysBetweenItsLimits) {
    struct TCase {
        int32_t ClientWidth;
        int32_t Minimum;
        int32_t Maximum;
    };
    // At 1000 the maximum is 1000 - 5 - 280 = 715. At 500 the same sum gives 215, below 280, so
    // the minimum comes down to it and the limits do not cross. At 400 both are half of the
    // remaining 395, rounded down to 197. At 5 nothing remains, and both are 1 instead of 0.
    const TCase cases[] = {{1000, 280, 715}, {500, 215, 215}, {400, 197, 197}, {10, 2, 2}, {5, 1, 1}};
    for (const TCase& c : cases) {
        const TOverviewWidthRange range = OverviewWidthRange(c.ClientWidth, 5, 96);
        EXPECT_EQ(range.Minimum, c.Minimum) << c.ClientWidth;
        EXPECT_EQ(range.Maximum, c.Maximum) << c.ClientWidth;
    }
    EXPECT_EQ(OverviewWidthRange(1000, 5, 96).Clamp(100), 280);
    EXPECT_EQ(OverviewWidthRange(1000, 5, 96).Clamp(900), 715);
    // At 144 DPI the lengths scale by 1.5.
    EXPECT_EQ(OverviewWidthRange(1000, 8, 144).Minimum, 420);
    EXPECT_EQ(ScaleToDpi(5, 144), 8);

    // A window wider than the default gives the pane a third of what it gains;
    // a width the user drags to is kept as the width at the default.
    const struct {
        // The default client width is 1100 at 96 DPI and 1650 at 144. At 1400 the pane gets 390 +
        // 300 / 3 = 490; at 1950 and 144 DPI it gets 600 + 300 / 3 = 700. A client narrower than
        // the default, such as 800, takes nothing away.
        int32_t Chosen, Client, Dpi, Width;
    } shares[] = {{390, 1100, 96, 390},
                  {390, 800, 96, 390},
                  {390, 1400, 96, 490},
                  {390, 2000, 96, 690},
                  {600, 1950, 144, 700}};
    for (const auto& s : shares) {
        EXPECT_EQ(OverviewWidthInClient(s.Chosen, s.Client, s.Dpi), s.Width) << s.Client;
        // The two functions must undo each other, or a width would drift each time it is stored
        // and shown again.
        EXPECT_EQ(OverviewChosenWidth(s.Width, s.Client, s.Dpi), s.Chosen) << s.Client;
    }
    // Taking off the share of 900 / 3 = 300 leaves 0, which is raised to the minimum of 280.
    EXPECT_EQ(OverviewChosenWidth(300, 2000, 96), 280);

    // Numbers out of range are pulled to the nearest limit, 280 or 720, while text that is no
    // number gives the default 390.
    const std::pair<const char*, int32_t> stored[] = {{"100", 280}, {"abc", 390}, {"9999", 720},
                                                      {"", 390},    {"500", 500}, {"-3", 280}};
    for (const auto& [text, width] : stored)
        EXPECT_EQ(OverviewWidthFromOption(text), width) << text;
}

} // namespace
} // namespace bh
