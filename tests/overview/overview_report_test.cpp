// The HTML overview report: one fixed record byte for byte, the rules of
// its sections and rows, html5lib's strict parser on ordinary and hostile
// texts, and the save flow over an existing file.

#include "foundation/silent_progress_callback.h"
#include "overview/export_test_support.h"
#include "overview/overview_report.h"
#include "overview/overview_report_export.h"
#include "platform/exceptions.h"
#include "support/file_helpers.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "support/test_data.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace bh {
namespace {

// Builds the HTML report from hand-made records and checks it against a stored document, by
// searching for single lines, and through a parser script that hands the page back as JSON.
// FixedRecord feeds the golden, rule, parser and export tests, so a change to it reaches all of
// them, and many expected lines follow from its row counts and amounts. The export tests run
// ExportReport with a scripted dialog and opener and watch the outcome, the message boxes and the
// folder. The built document has no byte order mark; the saved file starts with one.
constexpr int64_t kMB = 1024 * 1024;

// The 42 seconds never show up in the expected text "3:07 pm", because the report prints the time
// to the minute.
TDateTime March5At1507() {
    TDateTime value = 0;
    EncodeDateTime({.Year = 2024, .Month = 3, .Day = 5, .Hour = 15, .Minute = 7, .Second = 42}, value);
    return value;
}

// Amount and BarValue start out equal, so the printed size and the length of the bar follow one
// number. A test that needs them apart changes BarValue afterwards.
TOverviewEntry Folder(const std::string& name, int64_t amount) {
    return {.Kind = oekFolder,
            .Path = "/home/ann/" + name,
            .Caption = name,
            .Amount = amount,
            .BarValue = amount};
}

// The amounts fall in steps of 10 MB and end at 10 MB, so the first row is the largest and sets
// the full bar: Folders(22) runs from 220 MB down to 10 MB.
std::vector<TOverviewEntry> Folders(int count) {
    std::vector<TOverviewEntry> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(Folder("folder " + std::to_string(i + 1), (count - i) * 10 * kMB));
    return rows;
}

// Escapes, sections of 3, 7, 8 and 22 rows, a hidden one, line breaks,
// every kind of amount, bar and location line.
TOverviewReportData FixedRecord() {
    // The usage text breaks its line with \r\n and the callout with a bare \n, so the record holds
    // both kinds of line break.
    TOverviewReportData data{
        .Title = "/home/ann & <friends> overview",
        .UsageText = "120.0 GB used of 200.0 GB\r\n80.0 GB free",
        .SavingsText = "Brenhavel has freed 1.5 GB since March 1, 2024",
        .ComparisonText = "Weekly scan 'May' \"2\"",
        .CalloutTitle = "Scan incomplete",
        .CalloutText = "3 folders could not be read.\nSee the error list.",
        .GeneratedAt = March5At1507(),
    };
    // For a change, Amount carries the sign and BarValue the size without it, since a bar has no
    // negative length. The last row stands for several folders and therefore has no path.
    data.Sections.push_back({
        .Title = "WHAT CHANGED",
        .Entries = {{.Kind = oekChange,
                     .ChangeKind = ockFolderGrew,
                     .Path = "/home/ann/Videos",
                     .Caption = "Videos",
                     .Detail = "Folder grew",
                     .Amount = 3 * 1024 * kMB,
                     .BarValue = 3 * 1024 * kMB},
                    {.Kind = oekChange,
                     .ChangeKind = ockFileShrank,
                     .Path = "/home/ann/db.sqlite",
                     .Caption = "db.sqlite",
                     .Amount = -512 * kMB,
                     .BarValue = 512 * kMB},
                    {.Kind = oekChange,
                     .ChangeKind = ockMissingAggregate,
                     .Caption = "Other previously large folders no longer present",
                     .Amount = -2 * kMB,
                     .BarValue = 2 * kMB}},
        .Visible = true,
        .Expanded = true,
    });
    // Expanded but not visible, so it must leave no trace in the page: the parser test finds four
    // sections, although five are recorded here.
    data.Sections.push_back({.Title = "HIDDEN", .Entries = Folders(2), .Visible = false, .Expanded = true});
    // Eight rows are one more than a section shows at first, so exactly one row has to go into a
    // hidden group.
    std::vector<TOverviewEntry> reclaim = Folders(8);
    // The locations add up to the row's 900 MB: 600 + 200 + 100. The second has no caption, so its
    // path is shown in that place, and the third has quotes in both caption and path to exercise
    // the escaping.
    reclaim[0] = {
        .Kind = oekCleanup,
        .Path = "/home/ann/.cache",
        .Caption = "Application caches",
        .Detail = "Caches of 3 applications",
        .Amount = 900 * kMB,
        .BarValue = 900 * kMB,
        .HelpText = "Applications rebuild these.",
        .Locations = {
            {.Caption = "Firefox", .Path = "/home/ann/.cache/mozilla", .Amount = 600 * kMB},
            {.Path = "/home/ann/.cache/pip", .Amount = 200 * kMB},
            {.Caption = "Ann's \"thumbnails\"", .Path = "/home/ann/.cache/thumb's", .Amount = 100 * kMB}}};
    // An amount of 0 must give a bar of 0 %, without the 1 % minimum that small amounts get. The
    // single location must not add a count to the detail line.
    reclaim[1] = {.Kind = oekSystem,
                  .Path = "/var/log/journal",
                  .Caption = "System journal",
                  .Detail = "Kept by the system",
                  .Amount = 0,
                  .BarValue = 0,
                  .HelpTitle = "The journal",
                  .HelpText = "Old entries go by themselves.\r\nNothing to do.",
                  .Locations = {{.Caption = "journal", .Path = "/var/log/journal", .Amount = 300}}};
    data.Sections.push_back({.Title = "SPACE YOU CAN RECLAIM",
                             .StatusText = "Some caches are still being measured.",
                             .Entries = reclaim,
                             .Visible = true});
    // Seven rows are the most a section shows without a group and a button.
    std::vector<TOverviewEntry> review = Folders(7);
    review[0] = {.Kind = oekReview,
                 .Path = "/home/ann/Downloads",
                 .Caption = "Downloads",
                 .Detail = "Files older than 90 days",
                 .Amount = 2 * kMB,
                 .BarValue = 2 * kMB,
                 .Locations = {{.Caption = "Older than 1 year", .Amount = kMB},
                               {.Caption = "Older than 180 days", .Amount = kMB / 2},
                               {.Caption = "Older than 90 days", .Amount = kMB / 2}}};
    // Takes the place of the last row, so the count stays at seven. The program line has a path
    // but an amount of 0, which the report leaves blank instead of printing a size.
    review[6] = {.Kind = oekInstalledApp,
                 .Caption = "Comet Browser",
                 .Amount = 140 * 1024,
                 .BarValue = 140 * 1024,
                 .Locations = {{.Caption = "Program", .Path = "/opt/comet", .Amount = 0},
                               {.Caption = "Data", .Path = "/home/ann/.comet", .Amount = 5000}}};
    data.Sections.push_back({.Title = "REVIEW TO FREE UP\r\nSPACE", .Entries = review, .Visible = true});
    std::vector<TOverviewEntry> largest = Folders(22);
    // Only the bar shrinks while the printed amount stays at 10 MB. 220 MB / 500 is 0.44 MB, a
    // share that would round to 0 % but has to be drawn as 1 %.
    largest[21].BarValue = largest[0].BarValue / 500; // 0.2 % of the largest
    data.Sections.push_back(
        {.Title = "LARGEST FOLDERS", .Entries = largest, .Visible = true, .Expanded = true});
    return data;
}

class OverviewReportTest : public ::testing::Test {
protected:
    // Puts the UTF-8 byte order mark in front, as the export does, so the parser script reads the
    // same bytes that a saved report holds.
    std::string WriteReport(const TOverviewReportData& data, const std::string& name = "report.html") {
        return fFolder.WriteFile(name, "\xEF\xBB\xBF" + BuildOverviewReportDocument(data));
    }
    test::TempFolder fFolder;
};

TEST_F(OverviewReportTest, TheFixedRecordByteForByte) {
    const std::string document = BuildOverviewReportDocument(FixedRecord());
    const std::string golden = test::TestDataPath("overview/overview-report.html");
    // BH_UPDATE_GOLDEN=1 writes the document anew; review the difference before committing it.
    if (std::getenv("BH_UPDATE_GOLDEN"))
        std::ofstream(golden, std::ios::binary) << document;
    // The bytes are compared with their \r\n line ends and without a byte order mark. In an update
    // run this reads back what was just written, so it says nothing about the change itself.
    EXPECT_EQ(document, test::ReadFileBytes(golden));
}

TEST_F(OverviewReportTest, SectionsRowsAndBarsFollowTheRules) {
    const std::string document = BuildOverviewReportDocument(FixedRecord());
    // Matches whole lines only: the text must have \r\n on both sides, so a longer line that
    // merely contains it does not count. The very first line of the document can never match.
    auto has = [&](const std::string& line) {
        return document.find("\r\n" + line + "\r\n") != std::string::npos;
    };
    // 7 rows: no group, no button; 8 rows: one group of one row; 22 rows: 7, 7 and 1.
    EXPECT_TRUE(has("<div id=\"section-2-more-1\" class=\"additional\" hidden>"));
    EXPECT_EQ(document.find("section-3-more"), std::string::npos);
    // The button lists the ids of its groups in order, separated by spaces. Of the 22 rows 7 show
    // at once and 15 wait, which makes the three groups.
    EXPECT_TRUE(has("<button class=\"show-more\" type=\"button\" aria-expanded=\"false\" "
                    "aria-controls=\"section-4-more-1 section-4-more-2 section-4-more-3\" "
                    "onclick=\"showMore(this)\">Show more...</button>"));
    // Amounts and fills of change rows.
    EXPECT_TRUE(has("<div class=\"entry-amount growth\">+3.0 GB</div>"));
    EXPECT_TRUE(has("<div class=\"entry-amount shrink\">-512.0 MB</div>"));
    // The sign alone does not choose the class: this amount is negative too, but a missing
    // aggregate is muted instead of marked as shrinking.
    EXPECT_TRUE(has("<div class=\"entry-amount muted\">-2.0 MB</div>"));
    // The largest row 100 %, 0 gives 0 %, 0.2 % (and less) of the largest still 1 %.
    EXPECT_TRUE(has("<div class=\"bar\"><span class=\"fill missing\" style=\"width:1%\"></span></div>"));
    // The 3 GB of growth is the largest of the change rows and fills its bar. Measured against it,
    // the 2 MB of the missing row is below 0.1 % and still gets 1 %.
    EXPECT_TRUE(has("<div class=\"bar\"><span class=\"fill growth\" style=\"width:100%\"></span></div>"));
    EXPECT_TRUE(has("<div class=\"bar\"><span class=\"fill system\" style=\"width:0%\"></span></div>"));
    EXPECT_TRUE(has("<div class=\"bar\"><span class=\"fill primary\" style=\"width:1%\"></span></div>"));
    // Location counts: the suffix only outside review rows and for more than one.
    EXPECT_TRUE(has("<div class=\"entry-detail\">Caches of 3 applications - 3 locations</div>"));
    EXPECT_TRUE(has("<div class=\"entry-detail\">Kept by the system</div>"));
    // A single location still gets its foldable list, although the detail line then leaves the
    // count out.
    EXPECT_TRUE(has("<details class=\"locations\"><summary>1 location</summary>"));
    EXPECT_TRUE(has("<div class=\"entry-detail\">Files older than 90 days</div>"));
    // The quotes must be escaped in both places a location is written: in the attribute, where a
    // raw one could end the value, and in the visible text.
    EXPECT_TRUE(has("<div class=\"location\" data-path=\"/home/ann/.cache/thumb&#39;s\"><span>Ann&#39;s "
                    "&quot;thumbnails&quot;</span><span>100.0 MB</span></div>"));
    EXPECT_TRUE(
        has("<div class=\"location\" data-path=\"/opt/comet\"><span>Program</span><span></span></div>"));
    // This row has a help text but no help title, so the summary falls back to a standard wording.
    EXPECT_TRUE(has("<details class=\"help\"><summary>About this item</summary><p>Applications rebuild "
                    "these.</p></details>"));
    // Line breaks, and the empty texts that leave no paragraph.
    EXPECT_TRUE(has("<summary>REVIEW TO FREE UP<br>SPACE</summary>"));
    EXPECT_TRUE(has("<p class=\"generated\">Generated by Brenhavel on March 5, 2024 3:07 pm</p></header>"));
    // The record sets no ChangeText, so no empty paragraph may appear for it. The usage paragraph
    // checked next is the exception: it is written even when its text is empty.
    EXPECT_EQ(document.find("class=\"change\""), std::string::npos);
    TOverviewReportData bare;
    EXPECT_NE(BuildOverviewReportDocument(bare).find("\r\n<p class=\"usage\"></p>\r\n"), std::string::npos);
}

TEST_F(OverviewReportTest, TheTimeOfBuildingWhenNoneIsGiven) {
    TOverviewReportData data;
    // The clock is read on both sides of the building because a minute may end in between. If it
    // turns from 3:07 to 3:08, the report still matches one of the two texts.
    const std::string before = FormatReportTime(NowLocal());
    const std::string document = BuildOverviewReportDocument(data);
    const std::string after = FormatReportTime(NowLocal());
    EXPECT_TRUE(document.find("Generated by Brenhavel on " + before + "</p>") != std::string::npos ||
                document.find("Generated by Brenhavel on " + after + "</p>") != std::string::npos);
    // The corners of the twelve-hour clock: hour 0 reads as 12 am, hour 12 as 12 pm and hour 23 as
    // 11 pm. Minutes keep their leading zero, so 0:05 becomes 12:05, while the day has none.
    struct TCase {
        int Hour, Minute;
        const char* Text;
    } cases[] = {{0, 5, "January 9, 2023 12:05 am"},
                 {12, 0, "January 9, 2023 12:00 pm"},
                 {23, 59, "January 9, 2023 11:59 pm"}};
    for (const TCase& c : cases) {
        TDateTime value = 0;
        EncodeDateTime({.Year = 2023, .Month = 1, .Day = 9, .Hour = c.Hour, .Minute = c.Minute}, value);
        EXPECT_EQ(FormatReportTime(value), c.Text);
    }
}

TEST_F(OverviewReportTest, HtmlParsersReadOrdinaryAndHostileReports) {
    const nlohmann::json ordinary = test::RunReader("parse_report.py", {WriteReport(FixedRecord())});
    ASSERT_TRUE(ordinary.is_object());
    // The parser has undone the escaping, so the title reads as it was given. The program's name
    // is added to the page title only, not to the heading.
    EXPECT_EQ(ordinary["title"], "/home/ann & <friends> overview - Brenhavel");
    ASSERT_EQ(ordinary["sections"].size(), 4u);
    // Index 1 is the section to reclaim space, because the hidden section before it is not
    // written.
    EXPECT_EQ(ordinary["sections"][1]["entries"], 8);
    EXPECT_EQ(ordinary["sections"][1]["open"], false);
    EXPECT_EQ(ordinary["sections"][3]["groups"],
              nlohmann::json({"section-4-more-1", "section-4-more-2", "section-4-more-3"}));

    // Markup, quotes, control bytes and bytes that are not UTF-8 in every text.
    const std::string hostile =
        "<script>alert('x')</script> \"q\" &amp; \x01\x1B[31m\x7F\xC2\x9B\xFF\xFE end";
    TOverviewReportData data{.Title = hostile,
                             .UsageText = hostile,
                             .ChangeText = hostile,
                             .SavingsText = hostile,
                             .ComparisonText = hostile,
                             .CalloutTitle = hostile,
                             .CalloutText = hostile,
                             .GeneratedAt = March5At1507()};
    // The second location has no caption, so its path passes through the visible text as well as
    // through the attribute.
    TOverviewEntry row{.Kind = oekChange,
                       .Path = hostile,
                       .Caption = hostile,
                       .Detail = hostile,
                       .Amount = -1,
                       .BarValue = 1,
                       .HelpTitle = hostile,
                       .HelpText = hostile,
                       .Locations = {{.Caption = hostile, .Path = hostile}, {.Path = hostile}}};
    data.Sections.push_back({.Title = hostile, .StatusText = hostile, .Entries = {row}, .Visible = true});
    const nlohmann::json parsed = test::RunReader("parse_report.py", {WriteReport(data, "hostile.html")});
    ASSERT_TRUE(parsed.is_object());
    const std::string shown =
        "<script>alert('x')</script> \"q\" &amp; \ufffd\ufffd[31m\ufffd\ufffd\ufffd\ufffd end";
    // In an ordinary text each control character and each undecodable byte turns into one U+FFFD:
    // 0x01 and 0x1B before "[31m", then 0x7F, the pair C2 9B as the single character U+009B, 0xFF
    // and 0xFE. The markup comes back as plain characters, and "&amp;" survives because its
    // ampersand was escaped once more.
    EXPECT_EQ(parsed["sections"][0]["summary"], shown);
    // A title and a caption are names: their controls show as symbols.
    const std::string shownName =
        "<script>alert('x')</script> \"q\" &amp; \u2401\u241B[31m\u2421\ufffd\ufffd\ufffd end";
    // Here 0x01, 0x1B and 0x7F have symbols of their own: U+2401, U+241B and U+2421. U+009B and
    // the two invalid bytes have none and stay U+FFFD.
    EXPECT_EQ(parsed["h1"], shownName);
    EXPECT_EQ(parsed["captions"], nlohmann::json({shownName}));
    // Only the report's own script element.
    EXPECT_EQ(std::count(parsed["elements"].begin(), parsed["elements"].end(), "script"), 1);
}

// Only lines that name a place count as locations: age buckets, the line of
// all items and member applications group them.
TEST_F(OverviewReportTest, OnlyPlacesCountAsLocations) {
    auto bucket = [](const char* caption) {
        return TOverviewEntryLocation{.Caption = caption, .Grouping = true};
    };
    // Grouping keeps its default and the path is filled in, so this line counts as a location.
    auto place = [](const char* caption) {
        return TOverviewEntryLocation{.Caption = caption, .Path = std::string("/src/") + caption};
    };
    // Summary is the text above the folded lines, Detail the row's own line with or without a
    // count. Without a place the summary is "Details". One place gives "1 location" and no suffix.
    // The clean-up row with "All Downloads" and two places gives 2, not 3, in both texts.
    const struct {
        TOverviewEntryKind Kind;
        std::vector<TOverviewEntryLocation> Lines;
        const char* Summary;
        const char* Detail;
    } cases[] = {
        {oekReview,
         {bucket("All Git repositories"), bucket("Not changed in 30 days"), bucket("Not changed in 90 days"),
          bucket("Not changed in 180 days"), bucket("Not changed in 1 year"),
          bucket("Not changed in 2 years")},
         "Details",
         "Stale repositories"},
        {oekReview, {bucket("All projects"), place("app")}, "1 location", "Stale repositories"},
        {oekCleanup,
         {bucket("All Downloads"), place("a"), place("b")},
         "2 locations",
         "Stale repositories - 2 locations"},
        {oekCleanup, {bucket("All Downloads"), place("a")}, "1 location", "Stale repositories"},
        {oekInstalledApp, {bucket("Member one"), bucket("Member two")}, "Details", "Stale repositories"},
    };
    for (const auto& c : cases) {
        TOverviewReportData data{.Title = "/src overview", .GeneratedAt = March5At1507()};
        TOverviewEntry row{.Kind = c.Kind, .Path = "/src", .Caption = "Row", .Detail = "Stale repositories"};
        row.Locations = c.Lines;
        data.Sections.push_back({.Title = "REVIEW", .Entries = {row}, .Visible = true});
        const std::string document = BuildOverviewReportDocument(data);
        EXPECT_NE(document.find(std::string("<details class=\"locations\"><summary>") + c.Summary +
                                "</summary>\r\n"),
                  std::string::npos)
            << c.Summary << "\n"
            << document;
        EXPECT_NE(document.find(std::string("<div class=\"entry-detail\">") + c.Detail + "</div>\r\n"),
                  std::string::npos)
            << c.Detail;
    }
}

// A name with a line break or a tab stays on one line, with the symbols the
// window shows, in the title, the captions and the location lines; the
// report's own multi-line texts keep their breaks.
TEST_F(OverviewReportTest, NamesWithControlCharactersStayOnOneLine) {
    const std::string name = "holiday\nphotos\tfinal";
    const std::string shown = "holiday\u240Aphotos\u2409final";
    TOverviewReportData data{.Title = "/home/" + name + " overview",
                             .UsageText = "1.0 GB used    2.0 GB free\r\n3.0 GB represented by scanned files",
                             .GeneratedAt = March5At1507()};
    // The first location is shown by its caption and the second, which has none, by its path. The
    // "2" at the end tells them apart in the parsed list.
    TOverviewEntry row{
        .Kind = oekFolder,
        .Path = "/home/" + name,
        .Caption = name,
        .Amount = 5,
        .BarValue = 5,
        .Locations = {{.Caption = name, .Path = "/home/" + name}, {.Path = "/home/" + name + "2"}}};
    data.Sections.push_back({.Title = "LARGEST FOLDERS", .Entries = {row}, .Visible = true});
    const std::string document = BuildOverviewReportDocument(data);
    const nlohmann::json parsed = test::RunReader("parse_report.py", {WriteReport(data, "names.html")});
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed["title"], "/home/" + shown + " overview - Brenhavel");
    EXPECT_EQ(parsed["h1"], "/home/" + shown + " overview");
    EXPECT_EQ(parsed["captions"], nlohmann::json({shown}));
    EXPECT_EQ(parsed["locations"], nlohmann::json({shown, "/home/" + shown + "2"}));
    // The four spaces in the usage text are kept, and its \r\n becomes a break element. The count
    // of one below shows that the line feeds inside the names made none.
    EXPECT_NE(document.find("<p class=\"usage\">1.0 GB used    2.0 GB free<br>3.0 GB"), std::string::npos);
    EXPECT_EQ(std::count(parsed["elements"].begin(), parsed["elements"].end(), "br"), 1);
}

// The save flow: the dialog's request, the file replaced in one step, the
// messages of a failed write and of a report that cannot be opened.
class ReportExportTest : public OverviewReportTest {
protected:
    // Must be declared before fInstalled: members are built in the order of their declaration, and
    // the installation takes this pointer.
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstalled{fUser};
    // HOME and the configuration folder both point in here, so the folder the dialog starts in is
    // the Documents folder below it, whatever the user running the tests has set up.
    test::TempFolder fHome;
    test::ScopedEnv fHomeDir{"HOME", fHome.Path()};
    test::ScopedEnv fConfigHome{"XDG_CONFIG_HOME", fHome / ".config"};
};

// A dialog that answers with the file at once, and the outcome the export ended with.
TOverviewReportSaveDialogFunc Choose(const std::string& path, TOverviewReportSaveDialog* asked = nullptr) {
    // The path is copied into the lambda, but asked is only a pointer, so the caller's record must
    // outlive the export. It is filled before chosen is called, because the save goes on inside
    // that call.
    return [path, asked](const TOverviewReportSaveDialog& dialog,
                         std::function<void(const std::string&)> chosen) {
        if (asked)
            *asked = dialog;
        chosen(path);
    };
}

// Fits only targets that answer before ExportReport returns, since the callback writes to a local
// variable. An empty result means that no outcome was reported, as after a cancelled dialog.
std::optional<TOverviewReportOutcome> Export(const TOverviewReportExport& target) {
    std::optional<TOverviewReportOutcome> ended;
    ExportReport(FixedRecord(), target, [&](TOverviewReportOutcome outcome) { ended = outcome; });
    return ended;
}

TEST_F(ReportExportTest, SavesOverTheChosenFileAndOpensIt) {
    const std::string target = fFolder.WriteFile("report.html", "previous report");
    // A known mode, so the check after the save can show that the file put in place of the old one
    // has the same permissions.
    test::SetMode(target, 0644);
    TOverviewReportSaveDialog asked;
    std::string opened;
    EXPECT_EQ(Export({.Owner = 7,
                      .AskFileName = Choose(target, &asked),
                      .OpenReport =
                          [&](const std::string& fileName) {
                              opened = fileName;
                              return DWORD{ERROR_SUCCESS};
                          }}),
              TOverviewReportOutcome::Opened);
    EXPECT_EQ(asked.Title, "Export overview report");
    EXPECT_EQ(asked.DefaultExtension, "html");
    EXPECT_EQ(asked.Filter, "HTML report (*.html)|*.html");
    // The name holds the current time, so only its start, its ending and its length can be
    // compared.
    EXPECT_TRUE(asked.FileName.starts_with("Brenhavel overview 20") && asked.FileName.ends_with(".html") &&
                asked.FileName.size() == std::string("Brenhavel overview yyyy-mm-dd hh-nn-ss.html").size())
        << asked.FileName;
    EXPECT_EQ(asked.InitialFolder, fHome / "Documents");
    EXPECT_EQ(opened, target);
    // The record carries a fixed time, so building it a second time gives the same bytes to
    // compare with.
    EXPECT_EQ(test::ReadFileBytes(target), "\xEF\xBB\xBF" + BuildOverviewReportDocument(FixedRecord()));
    EXPECT_EQ(test::ModeOf(target) & 07777, 0644u);
    // The report is alone in the folder, so the save has left no helper file beside it.
    EXPECT_EQ(test::FolderNames(fFolder.Path()), std::vector<std::string>{"report.html"});
    EXPECT_TRUE(fUser->Boxes().empty());
}

TEST_F(ReportExportTest, CancelFailureAndAReportThatCannotBeOpened) {
    // All three exports get this opener, but only the last one saves a file and so comes to the
    // point of opening it.
    auto opensNot = [](const std::string&) { return DWORD{ERROR_FILE_NOT_FOUND}; };
    // Cancelled: the dialog never answers, and nothing follows.
    EXPECT_EQ(Export({.AskFileName = [](const TOverviewReportSaveDialog&,
                                        std::function<void(const std::string&)>) {},
                      .OpenReport = opensNot}),
              std::nullopt);
    EXPECT_TRUE(fUser->Boxes().empty());

    // A folder in the way of the rename: the write fails and nothing is left behind.
    fFolder.MakeFolder("taken.html");
    EXPECT_EQ(Export({.Owner = 7, .AskFileName = Choose(fFolder / "taken.html"), .OpenReport = opensNot}),
              TOverviewReportOutcome::NotSaved);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Icon, mbiError);
    // The message box belongs to the window that the export was given as its owner.
    EXPECT_EQ(fUser->Boxes()[0].Owner, 7u);
    EXPECT_TRUE(
        fUser->Boxes()[0].Text.starts_with("The overview report could not be saved.\r\n\r\nUnable to save "))
        << fUser->Boxes()[0].Text;
    EXPECT_EQ(test::FolderNames(fFolder.Path()), std::vector<std::string>{"taken.html"});

    // Written where the target says, and told once that is over.
    const std::string target = fFolder / "new.html";
    std::function<void()> told;
    // The Export helper does not fit here: the outcome comes after ExportReport has returned, so
    // the variable must live on until told has run.
    std::optional<TOverviewReportOutcome> ended;
    ExportReport(FixedRecord(),
                 {.AskFileName = Choose(target),
                  .Write =
                      [&](const std::string& fileName, std::function<std::function<void()>()> write) {
                          EXPECT_EQ(fileName, target);
                          // Calling write saves the file and returns the step that is still to
                          // come: opening the report and giving the outcome. Keeping that step
                          // instead of running it lets the test look at the state in between.
                          told = write();
                      },
                  .OpenReport = opensNot},
                 [&](TOverviewReportOutcome outcome) { ended = outcome; });
    EXPECT_TRUE(test::ReadFileBytes(target).starts_with("\xEF\xBB\xBF<!doctype html>\r\n"));
    EXPECT_EQ(ended, std::nullopt);
    // The one box is still that of the failed save above.
    EXPECT_EQ(fUser->Boxes().size(), 1u) << "told before the write's answer ran";
    ASSERT_TRUE(told);
    told();
    EXPECT_EQ(ended, TOverviewReportOutcome::SavedNotOpened);
    ASSERT_EQ(fUser->Boxes().size(), 2u);
    EXPECT_EQ(fUser->Boxes()[1].Icon, mbiInformation);
    EXPECT_EQ(fUser->Boxes()[1].Text,
              "The overview report was saved, but it could not be opened.\r\n\r\n" + target);
}

} // namespace
} // namespace bh
