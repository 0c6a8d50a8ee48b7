// The exporter's road to the target: the temporary file and working
// folder, replacing the target in one step, its permissions, cancels at
// every check and failures that leave the target as it was.

#include "foundation/silent_progress_callback.h"
#include "overview/export_test_support.h"
#include "overview/scan_data_export.h"
#include "platform/exceptions.h"
#include "scan/disk_tree_fixture.h"
#include "scan/scan_fixture.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"
#include "support/watched_progress.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace bh {
namespace {

// Reports a cancel from the `CancelAt`th question on (0: never), counting
// the questions, and keeps the last line it was given before the first cancel.
class TCancelAtProgress : public test::WatchedProgress {
public:
    // With 0 the object just counts, which tells a test how many checks an export makes; a second
    // run can then cancel at each of them.
    explicit TCancelAtProgress(int cancelAt) : fCancelAt(cancelAt) {}
    bool HasUserCancelled() override {
        // The increment sits behind the && and so runs only when a cancel is planned; the branch
        // below counts for the other case, so each question counts once. With cancelAt 3 the
        // answers are false, false, true, and true from then on, as a user's cancel does not go
        // away.
        const bool cancel = fCancelAt > 0 && ++fAsked >= fCancelAt;
        if (fCancelAt == 0)
            ++fAsked;
        // Set once, at the first cancel. The "-" stands for a cancel that came before any line;
        // being non-empty, it also stops a later question from overwriting it.
        if (cancel && fLineAtCancel.empty())
            fLineAtCancel = History.empty() ? "-" : History.back();
        return cancel;
    }
    int Asked() const { return fAsked; }
    const std::string& LineAtCancel() const { return fLineAtCancel; }

private:
    int fCancelAt;
    // Goes up by one per question in both modes, so Asked() can serve as the upper bound of a loop
    // over all checks.
    int fAsked = 0;
    std::string fLineAtCancel;
};

// Builds a scan in memory: the root, the folder "photos" with forty images of 1000 to 1039 bytes,
// and one text file. The exports go to a temporary folder of their own, so a test can list that
// folder and see what an export left there.
class ScanDataExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        fRoot = test::MakeRoot("/scan");
        TIndexedFolder* photos = test::AddFolder(fRoot.get(), "photos");
        // The forty rows matter to the cancel test, which demands more than 40 checks from one
        // export.
        for (int i = 0; i < 40; ++i)
            test::AddFile(photos, "img" + std::to_string(i) + ".jpg", 1000 + i);
        test::AddFile(fRoot.get(), "notes.txt", 12);
    }

    // The options hold a plain pointer into fRoot, so they must not outlive the fixture's tree.
    // Tests change single fields of the returned copy for their own case.
    TScanDataExportOptions Options(TScanDataExportFormat format, const std::string& name) const {
        TScanDataExportOptions options;
        options.Kind = dekFileTree;
        options.Format = format;
        options.FileName = fFolder / name;
        options.SheetName = "File Tree";
        options.Root = fRoot.get();
        options.TreeColumns = {fteName, fteSize, ftePath};
        return options;
    }

    std::unique_ptr<TIndexedRootFolder> fRoot;
    test::TempFolder fFolder;
};

TEST_F(ScanDataExportTest, ReplacesTheTargetKeepingItsPermissions) {
    for (TScanDataExportFormat format : {defCsv, defXlsx}) {
        // The target exists beforehand with mode 0640. That differs from the 0600 of the temporary
        // file, so the mode check below fails if the new file simply keeps the mode it was made
        // with.
        const std::string target = fFolder.WriteFile("out", "previous");
        test::SetMode(target, 0640);
        EXPECT_EQ(ExportScanData(Options(format, "out"), nullptr).SkippedOnlineOnlyFileCount, 0);
        const std::string bytes = test::ReadFileBytes(target);
        // A CSV opens with the three bytes of the UTF-8 byte order mark, an XLSX with the two
        // letters that start a zip archive.
        EXPECT_EQ(bytes.substr(0, format == defCsv ? 3 : 2), format == defCsv ? "\xEF\xBB\xBF" : "PK");
        EXPECT_EQ(test::ModeOf(target) & 07777, 0640u);
        // One name in the folder means that the temporary file and the working folder are both
        // gone.
        EXPECT_EQ(test::FolderNames(fFolder.Path()), std::vector<std::string>{"out"});
    }
}

TEST_F(ScanDataExportTest, ANewFileGetsTheUsualPermissions) {
    // A new file normally gets 0666 less the umask: with 027 that is 0640. The umask belongs to
    // the whole process, so it is put back before the check. The result also differs from 0600,
    // the mode of the temporary file.
    const mode_t old = ::umask(027);
    ExportScanData(Options(defCsv, "new.csv"), nullptr);
    ::umask(old);
    EXPECT_EQ(test::ModeOf(fFolder / "new.csv") & 07777, 0640u);
}

TEST_F(ScanDataExportTest, WorksInPrivateFilesBesideTheTarget) {
    auto progress = std::make_shared<test::WatchedProgress>();
    std::vector<std::string> seen;
    // The folder is looked at from inside the export, at the one message during which both the
    // temporary file and the working folder exist. After the export they could no longer be seen.
    progress->OnLine = [&](uint32_t, const std::string& text) {
        if (text != "Creating XLSX workbook")
            return;
        // The mode is written in decimal: 0700 becomes 448 and 0600 becomes 384, the endings
        // checked below.
        for (const std::string& name : test::FolderNames(fFolder.Path()))
            seen.push_back(name + " " + std::to_string(test::ModeOf(fFolder / name) & 07777));
    };
    ExportScanData(Options(defXlsx, "tree.xlsx"), progress);
    // The temporary file (0600) and the working folder (0700).
    ASSERT_EQ(seen.size(), 2u);
    // The order of a folder listing is not fixed, so the entries are sorted by length. The working
    // folder's entry is the shorter one and comes first.
    std::sort(seen.begin(), seen.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    EXPECT_TRUE(seen[0].starts_with("Brenhavel-export-") && seen[0].ends_with(" 448")) << seen[0];
    // 32 characters of name, 4 for ".tmp" and 4 for " 384" make 40.
    EXPECT_TRUE(seen[1].size() == 32 + 4 + 4 && seen[1].ends_with(".tmp 384")) << seen[1];
    EXPECT_TRUE(progress->Saw("1:Writing tree.xlsx"));
    EXPECT_EQ(test::FolderNames(fFolder.Path()), std::vector<std::string>{"tree.xlsx"});
}

// A dry run counts the checks of an export; then the export runs once per check and is cancelled
// there. This relies on the export asking equally often each time, which holds because tree and
// options stay the same.
TEST_F(ScanDataExportTest, ACancelAtAnyCheckLeavesTheTargetAsItWas) {
    for (TScanDataExportFormat format : {defCsv, defXlsx}) {
        const std::string target = fFolder.WriteFile("keep", "the user's previous file");
        auto counting = std::make_shared<TCancelAtProgress>(0);
        // This run completes and replaces the target, which is why the loop writes the old content
        // again before each attempt.
        ExportScanData(Options(format, "keep"), counting);
        const int checks = counting->Asked();
        ASSERT_GT(checks, 40);
        std::vector<std::string> phases;
        for (int at = 1; at <= checks; ++at) {
            fFolder.WriteFile("keep", "the user's previous file");
            auto progress = std::make_shared<TCancelAtProgress>(at);
            try {
                ExportScanData(Options(format, "keep"), progress);
                // Reached when the export asked, was told to cancel and still finished, so that
                // check's answer was ignored.
                ADD_FAILURE() << "nothing raised at check " << at;
            } catch (const EAbort& e) {
                EXPECT_EQ(e.Message(), "Export cancelled");
            }
            EXPECT_EQ(test::ReadFileBytes(target), "the user's previous file") << at;
            // A cancel must also clear away the temporary file and the working folder, wherever it
            // hits.
            EXPECT_EQ(test::FolderNames(fFolder.Path()), std::vector<std::string>{"keep"}) << at;
            phases.push_back(progress->LineAtCancel());
        }
        // During the rows, while packing (XLSX) and, at the last check, after everything was written.
        EXPECT_EQ(phases.front(), "1:Writing keep");
        // One cancelled check under this line could be the last one, made after the writing; a
        // second shows that the packing itself can be interrupted.
        if (format == defXlsx) {
            EXPECT_GE(std::count(phases.begin(), phases.end(), "1:Creating XLSX workbook"), 2);
        }
    }
}

TEST_F(ScanDataExportTest, AnExportWithoutRowsWritesNothingWhenToldTo) {
    // A copy of img3.jpg elsewhere: the scan holds one set of duplicates, "photos" none.
    test::AddFile(test::AddFolder(fRoot.get(), "copies"), "img3.jpg", 1003);
    // A borrowed pointer into the tree; it serves as the export root for the cases that must find
    // no duplicates, since the second img3.jpg lies outside "photos".
    TIndexedFolder* photos = fRoot->FindChild("photos")->AsFolder();
    struct TCase {
        const char* Name;
        TIndexedFolder* Root;
        TEmptyExport WhenEmpty;
        TScanDataExportOutcome Outcome;
        int32_t Copies; // rows of img3.jpg; -1: the old file stays
    } cases[] = {
        {"none, nothing written", photos, TEmptyExport::WriteNothing, TScanDataExportOutcome::NothingToWrite,
         -1},
        {"none, the headers written", photos, TEmptyExport::WriteHeaders, TScanDataExportOutcome::Written, 0},
        {"a set", fRoot.get(), TEmptyExport::WriteNothing, TScanDataExportOutcome::Written, 2},
    };
    for (const TCase& c : cases) {
        const std::string target = fFolder.WriteFile("dupes.csv", "previous");
        TScanDataExportOptions options = Options(defCsv, "dupes.csv");
        options.Kind = dekDuplicates;
        options.Root = c.Root;
        // Files match by name and size together. The copy has 1003 bytes, the same as img3.jpg,
        // which the fixture made with 1000 + 3.
        options.DuplicateMatches = TDuplicateMatches{dmName, dmSize};
        options.WhenEmpty = c.WhenEmpty;
        EXPECT_EQ(ExportScanData(options, nullptr).Outcome, c.Outcome) << c.Name;
        const std::string bytes = test::ReadFileBytes(target);
        // Holds for the skipped write as well: deciding that there is nothing to write must not
        // leave a temporary file.
        EXPECT_EQ(test::FolderNames(fFolder.Path()), std::vector<std::string>{"dupes.csv"}) << c.Name;
        if (c.Copies < 0) {
            EXPECT_EQ(bytes, "previous") << c.Name;
            continue;
        }
        // The header is there even with no rows below it, as in the second case.
        EXPECT_NE(bytes.find("Duplicate Group"), std::string::npos) << c.Name;
        size_t copies = 0;
        // Counts the paths that end in the file. The leading slash skips a cell holding the bare
        // name, and the ".jpg" right after the 3 keeps img30.jpg to img39.jpg out.
        for (size_t at = bytes.find("/img3.jpg"); at != std::string::npos;
             at = bytes.find("/img3.jpg", at + 1))
            ++copies;
        EXPECT_EQ(copies, static_cast<size_t>(c.Copies)) << c.Name;
    }
}

TEST_F(ScanDataExportTest, FailuresLeaveNothingBehind) {
    // The target is a folder: the final move fails.
    fFolder.MakeFolder("taken");
    try {
        // A file cannot be renamed onto a folder, so the failure comes after the content has been
        // written, when there is most to clear up.
        ExportScanData(Options(defCsv, "taken"), nullptr);
        ADD_FAILURE() << "nothing raised";
    } catch (const EOSError& e) {
        // Only the start is compared, as the system's own reason follows the colon.
        EXPECT_TRUE(e.Message().starts_with("Unable to save \"" + fFolder / "taken" + "\": ")) << e.Message();
    }
    EXPECT_EQ(test::FolderNames(fFolder.Path()), std::vector<std::string>{"taken"});

    TScanDataExportOptions options = Options(defXlsx, "none.xlsx");
    options.Root = nullptr;
    try {
        ExportScanData(options, nullptr);
        ADD_FAILURE() << "nothing raised";
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "Export root is required");
    }
    // A folder that does not exist: nothing can be created.
    EXPECT_THROW(ExportScanData(Options(defCsv, "missing/out.csv"), nullptr), EFCreateError);
    // Covers both failures above: neither the missing root nor the missing folder left a file
    // here.
    EXPECT_EQ(test::FolderNames(fFolder.Path()), std::vector<std::string>{"taken"});
}

// A folder listed from disk, exported through both writers and read back by
// Python's readers: the type of a name whose only dot leads it or whose dot
// ends it, and the root row's time.
class ExportedTreeTest : public test::DiskTreeTest {
protected:
    // The rows each reader reads, as [Level, Name, Type, Modified] texts.
    std::vector<std::vector<std::string>> Exported(TScanDataExportFormat format) {
        // Asks for three columns, yet four are read back: the exporter puts Level in front by
        // itself. Sorting by name gives the rows the fixed order that the test compares.
        TScanDataExportOptions options;
        options.Kind = dekFileTree;
        options.Format = format;
        options.FileName = fOut / (format == defCsv ? "tree.csv" : "tree.xlsx");
        options.SheetName = "File Tree";
        options.Root = fRoot.get();
        options.TreeColumns = {fteName, fteType, fteModified};
        options.TreeSortColumn = fteName;
        ExportScanData(options, nullptr);
        std::vector<std::vector<std::string>> rows;
        // Brings the JSON values of both readers to plain text, so that one set of checks serves
        // both formats: null becomes an empty text, a string loses its quotes, and a number such
        // as 1 becomes "1".
        const auto text = [](const nlohmann::json& value) {
            return value.is_null()     ? std::string()
                   : value.is_string() ? value.get<std::string>()
                                       : value.dump();
        };
        if (format == defCsv) {
            for (const nlohmann::json& row : test::RunReader("read_csv.py", {options.FileName}))
                rows.push_back({text(row[0]), text(row[1]), text(row[2]), text(row[3])});
        } else {
            // A workbook cell arrives as an array with its value first, hence the extra [0], while
            // a CSV cell is the value itself.
            const nlohmann::json book = test::RunReader("read_workbook.py", {options.FileName});
            for (const nlohmann::json& row : book["sheets"][0]["rows"])
                rows.push_back({text(row[0][0]), text(row[1][0]), text(row[2][0]), text(row[3][0])});
        }
        return rows;
    }

    // Separate from the listed folder, so an exported file cannot turn up among the rows.
    test::TempFolder fOut;
};

TEST_F(ExportedTreeTest, DotfilesHaveNoExtensionAndTheRootHasItsFoldersTime) {
    for (const char* name : {".bashrc", ".hidden", "trailing.", "notes.TXT", "archive.tar.gz", "..double"})
        Write(name, "x");
    List();
    for (const TScanDataExportFormat format : {defCsv, defXlsx}) {
        const std::vector<std::vector<std::string>> rows = Exported(format);
        // The header, the root and six files.
        ASSERT_EQ(rows.size(), 8u) << int(format);
        EXPECT_EQ(rows[0][0], "Level");
        EXPECT_EQ(rows[1][1], fDisk.Path());
        EXPECT_EQ(rows[1][2], "File folder");
        EXPECT_FALSE(rows[1][3].empty()) << "the root row has no time, format " << int(format);
        std::vector<std::pair<std::string, std::string>> types;
        for (size_t r = 2; r < rows.size(); ++r)
            types.emplace_back(rows[r][1], rows[r][2]);
        // The type comes from what follows the last dot, unless that dot leads the name or ends
        // it. In "..double" the last dot is the second character, so the name has the extension
        // DOUBLE, while ".bashrc" has none; "archive.tar.gz" counts as GZ alone.
        EXPECT_EQ(types, (std::vector<std::pair<std::string, std::string>>{{"..double", "DOUBLE file"},
                                                                           {".bashrc", "File"},
                                                                           {".hidden", "File"},
                                                                           {"archive.tar.gz", "GZ file"},
                                                                           {"notes.TXT", "TXT file"},
                                                                           {"trailing.", "File"}}))
            << int(format);
        for (size_t r = 2; r < rows.size(); ++r)
            EXPECT_FALSE(rows[r][3].empty()) << rows[r][1];
    }
}

} // namespace
} // namespace bh
