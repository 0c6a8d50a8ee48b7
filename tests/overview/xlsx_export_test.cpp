// The XLSX writer: the fixed parts and a worksheet byte for byte, the
// package's entries, the split into sheets at the row limit, and what
// openpyxl and LibreOffice read of the workbook.

#include "overview/export_test_support.h"
#include "overview/xlsx_export.h"
#include "platform/zip_archive_reader.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Every part begins with this line, so the expected texts below are built on it.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
// A spreadsheet date is a count of days with the time as a fraction. 03:04:05 is 11045 seconds,
// and 11045 / 86400 is about 0.1278356, which gives the 45293.1278356481 seen in the worksheet.
constexpr double kJan2At030405 = 45293.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0;

std::string Unzipped(const std::string& archive, const std::string& entry) {
    // unzip takes the name for a pattern: "[" opens a class.
    std::string pattern;
    // "[Content_Types].xml" becomes "[[]Content_Types].xml", where "[[]" is a class holding just
    // the bracket. The closing bracket needs no such care, as it means itself outside a class.
    for (char c : entry)
        pattern += c == '[' ? std::string("[[]") : std::string(1, c);
    return test::RunTool({"unzip", "-p", archive, pattern}).Output;
}

// An empty file, as the export hands the writer its temporary file.
std::string EmptyFile(const test::TempFolder& folder, const std::string& name) {
    return folder.WriteFile(name, "");
}

// Title and width, one column for each kind of cell that Rows fills, in the same order.
std::vector<TExportColumn> Columns() {
    return {{"Name", 36}, {"Size", 16}, {"Ratio", 10}, {"Share", 14}, {"Modified", 20}};
}

// The first row has ordinary values and the characters that XML must escape. The second has the
// edges: control characters and a byte that is not UTF-8, a negative integer, a float that needs
// an exponent, a full 100% and a date of 0, which stands for no date.
std::vector<std::vector<TExportCell>> Rows() {
    return {
        {TExportCell::Text("a<b>&\"c'"), TExportCell::Integer(1234567), TExportCell::Float(0.5),
         TExportCell::Percent(0.25), TExportCell::DateTime(kJan2At030405)},
        {TExportCell::Text("ctl\x01\x1B"
                           "bad\xFF"),
         TExportCell::Integer(-5), TExportCell::Float(1e20), TExportCell::Percent(1),
         TExportCell::DateTime(0)},
    };
}

// The part functions return their text without a byte order mark. The mark is added when the
// package is written, so the next test puts it in front of the same texts.
TEST(XlsxExportTest, FixedPartsByteForByte) {
    EXPECT_EQ(XlsxPackageRelationshipsPart(),
              kDeclaration +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // Cells refer to cellXfs by position, so the order is part of the format: 0 plain, 1 date and
    // time, 2 header, 3 grouped integer, 4 percent. These are the s values in the worksheet test,
    // and inserting an entry would restyle existing cells. The header's fill is number 2 because
    // spreadsheet programs reserve the first two fills, none and gray125.
    EXPECT_EQ(
        XlsxStylesPart(),
        kDeclaration +
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/><numFmt "
            "numFmtId=\"165\" formatCode=\"0.0%\"/></numFmts><fonts count=\"2\"><font><sz val=\"11\"/><name "
            "val=\"Calibri\"/></font><font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name "
            "val=\"Calibri\"/></font></fonts><fills count=\"3\"><fill><patternFill "
            "patternType=\"none\"/></fill><fill><patternFill "
            "patternType=\"gray125\"/></fill><fill><patternFill "
            "patternType=\"solid\"><fgColor rgb=\"FF2F5597\"/><bgColor "
            "indexed=\"64\"/></patternFill></fill></fills><borders "
            "count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs "
            "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\"/></cellStyleXfs><cellXfs "
            "count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf "
            "numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
            "applyNumberFormat=\"1\"/><xf "
            "numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
            "applyFill=\"1\"/><xf numFmtId=\"3\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
            "applyNumberFormat=\"1\"/><xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
            "xfId=\"0\" "
            "applyNumberFormat=\"1\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" "
            "xfId=\"0\" "
            "builtinId=\"0\"/></cellStyles></styleSheet>");
    // The first sheet has the bare name and later ones get a number, starting at 2. The name is
    // escaped as an attribute value.
    EXPECT_EQ(XlsxWorkbookPart("File <Tree>", 2),
              kDeclaration +
                  "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                  "<sheet name=\"File &lt;Tree&gt;\" sheetId=\"1\" r:id=\"rId1\"/>"
                  "<sheet name=\"File &lt;Tree&gt; 2\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>");
    // The sheets take rId1 up to their count and the styles the next one, here rId3. The sheet ids
    // must agree with the r:id values in the workbook part, or a reader cannot find the
    // worksheets.
    EXPECT_EQ(XlsxWorkbookRelationshipsPart(2),
              kDeclaration +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\"worksheets/sheet1.xml\"/>"
                  "<Relationship Id=\"rId2\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\"worksheets/sheet2.xml\"/>"
                  "<Relationship Id=\"rId3\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                  "Target=\"styles.xml\"/></Relationships>");
    // The number of sheets decides how many worksheet overrides are listed; the entries before
    // them stay the same.
    EXPECT_EQ(
        XlsxContentTypesPart(1),
        kDeclaration +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
            "</Types>");
}

TEST(XlsxExportTest, ThePackageAndItsWorksheetByteForByte) {
    test::TempFolder folder;
    // The file exists and is empty before the writer starts, and its ending is not .xlsx, so the
    // writer must not depend on the name.
    const std::string path = EmptyFile(folder, "book.tmp");
    test::TListRowSource source(Columns(), Rows());
    WriteXlsxExport(path, "Data", source, nullptr);

    // Compared as a list, so the order of the entries counts as well as their names: the content
    // types come first and the worksheet last.
    std::vector<std::string> entries;
    for (const TZipEntrySizes& entry : ReadZipEntrySizes(path))
        entries.push_back(entry.Name);
    EXPECT_EQ(entries, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                                 "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                                 "xl/worksheets/sheet1.xml"}));
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(Unzipped(path, "[Content_Types].xml"), bom + XlsxContentTypesPart(1));
    EXPECT_EQ(Unzipped(path, "_rels/.rels"), bom + XlsxPackageRelationshipsPart());
    EXPECT_EQ(Unzipped(path, "xl/workbook.xml"), bom + XlsxWorkbookPart("Data", 1));
    EXPECT_EQ(Unzipped(path, "xl/_rels/workbook.xml.rels"), bom + XlsxWorkbookRelationshipsPart(1));
    EXPECT_EQ(Unzipped(path, "xl/styles.xml"), bom + XlsxStylesPart());
    // Things to keep when the writer changes: text and plain floats carry no s attribute, 1e20 is
    // written as 1E20, and the date of 0 becomes the empty cell E3 without type or value. The
    // bytes 01, 1B and FF each turn into one replacement character, EF BF BD. The filter A1:E3
    // spans the header and both data rows, and so is known only once the last row has been
    // written.
    EXPECT_EQ(
        Unzipped(path, "xl/worksheets/sheet1.xml"),
        bom + kDeclaration +
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetViews>"
            "<sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
            "state=\"frozen\"/></sheetView></sheetViews><cols>"
            "<col min=\"1\" max=\"1\" width=\"36\" customWidth=\"1\"/><col min=\"2\" max=\"2\" width=\"16\" "
            "customWidth=\"1\"/><col min=\"3\" max=\"3\" width=\"10\" customWidth=\"1\"/><col min=\"4\" "
            "max=\"4\" "
            "width=\"14\" customWidth=\"1\"/><col min=\"5\" max=\"5\" width=\"20\" customWidth=\"1\"/></cols>"
            "<sheetData><row r=\"1\">"
            "<c r=\"A1\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Name</t></is></c>"
            "<c r=\"B1\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Size</t></is></c>"
            "<c r=\"C1\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Ratio</t></is></c>"
            "<c r=\"D1\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Share</t></is></c>"
            "<c r=\"E1\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Modified</t></is></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t "
            "xml:space=\"preserve\">a&lt;b&gt;&amp;&quot;c&apos;"
            "</t></is></c><c r=\"B2\" s=\"3\" t=\"n\"><v>1234567</v></c><c r=\"C2\" t=\"n\"><v>0.5</v></c>"
            "<c r=\"D2\" s=\"4\" t=\"n\"><v>0.25</v></c><c r=\"E2\" s=\"1\" "
            "t=\"n\"><v>45293.1278356481</v></c>"
            "</row><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">ctl\xEF\xBF\xBD"
            "\xEF\xBF\xBD"
            "bad\xEF\xBF\xBD</t></is></c><c r=\"B3\" s=\"3\" t=\"n\"><v>-5</v></c><c r=\"C3\" "
            "t=\"n\"><v>1E20</v>"
            "</c><c r=\"D3\" s=\"4\" t=\"n\"><v>1</v></c><c r=\"E3\"/></row></sheetData>"
            "<autoFilter ref=\"A1:E3\"/></worksheet>");
}

TEST(XlsxExportTest, OpenpyxlReadsValuesTypesFormatsAndTheView) {
    test::TempFolder folder;
    const std::string path = EmptyFile(folder, "book.xlsx");
    test::TListRowSource source(Columns(), Rows());
    // Colons and square brackets are not allowed in sheet names. Each is replaced by an
    // underscore, so "Data: [1]" reads back as "Data_ _1_" at the same length.
    WriteXlsxExport(path, "Data: [1]", source, nullptr);
    const nlohmann::json book = test::RunReader("read_workbook.py", {path});
    // Stops here when the script gave no usable answer, since the lookups below need an object.
    ASSERT_TRUE(book.is_object());
    ASSERT_EQ(book["sheets"].size(), 1u);
    const nlohmann::json& sheet = book["sheets"][0];
    EXPECT_EQ(sheet["name"], "Data_ _1_");
    // The freeze is named by the first cell that still scrolls, so A2 means that row 1 stays in
    // place.
    EXPECT_EQ(sheet["freeze"], "A2");
    EXPECT_EQ(sheet["filter"], "A1:E3");
    EXPECT_EQ(sheet["widths"]["A"], 36);
    for (const nlohmann::json& header : sheet["header"]) {
        EXPECT_EQ(header["bold"], true);
        EXPECT_EQ(header["color"], "FFFFFFFF");
        EXPECT_EQ(header["fill"], "FF2F5597");
        EXPECT_EQ(header["font"], "Calibri");
    }
    // [value, type, number format] per cell.
    EXPECT_EQ(sheet["rows"], nlohmann::json::parse(R"([
        [["Name","s","General"],["Size","s","General"],["Ratio","s","General"],["Share","s","General"],
         ["Modified","s","General"]],
        [["a<b>&\"c'","s","General"],[1234567,"n","#,##0"],[0.5,"n","General"],[0.25,"n","0.0%"],
         ["2024-01-02 03:04:05","d","yyyy-mm-dd hh:mm:ss"]],
        [["ctl\ufffd\ufffdbad\ufffd","s","General"],[-5,"n","#,##0"],[1e20,"n","General"],[1,"n","0.0%"],
         [null,"n","General"]]
    ])"));
}

TEST(XlsxExportTest, RowsBeyondASheetGoOnSheetsThatRepeatTheHeader) {
    // The limit lowered to 3 data rows a sheet, so the edges are small.
    const TXlsxExportSettings settings{.DataRowsPerSheet = 3};
    // The filter and RowCounts include the header. With 4 rows the first sheet holds 3 of them and
    // ends at A4, and the second holds the remaining one and ends at A2. With 0 rows there is
    // still one sheet with its header.
    struct TCase {
        int64_t Rows;
        std::vector<std::pair<std::string, std::string>> Sheets; // name, filter
        std::vector<int> RowCounts;
    } cases[] = {
        {0, {{"Count", "A1:A1"}}, {1}},
        {3, {{"Count", "A1:A4"}}, {4}},
        {4, {{"Count", "A1:A4"}, {"Count 2", "A1:A2"}}, {4, 2}},
        // An exact multiple makes no empty last sheet.
        {6, {{"Count", "A1:A4"}, {"Count 2", "A1:A4"}}, {4, 4}},
    };
    for (const TCase& c : cases) {
        test::TempFolder folder;
        const std::string path = EmptyFile(folder, "book.xlsx");
        test::TCountingRowSource source(c.Rows);
        WriteXlsxExport(path, "Count", source, nullptr, settings);
        const nlohmann::json book = test::RunReader("read_workbook.py", {path});
        ASSERT_TRUE(book.is_object()) << c.Rows;
        ASSERT_EQ(book["sheets"].size(), c.Sheets.size()) << c.Rows;
        // Runs on across the sheets and is not reset for each one, so a row lost or written twice
        // at a split shows up as a wrong number.
        int64_t next = 1;
        for (size_t k = 0; k < c.Sheets.size(); ++k) {
            const nlohmann::json& sheet = book["sheets"][k];
            EXPECT_EQ(sheet["name"], c.Sheets[k].first) << c.Rows;
            EXPECT_EQ(sheet["filter"], c.Sheets[k].second) << c.Rows;
            ASSERT_EQ(sheet["rows"].size(), static_cast<size_t>(c.RowCounts[k])) << c.Rows;
            // The rows after this one are compared from index 1, because the header is repeated on
            // every sheet and is not part of the counting.
            EXPECT_EQ(sheet["rows"][0][0][0], "N");
            for (size_t r = 1; r < sheet["rows"].size(); ++r)
                EXPECT_EQ(sheet["rows"][r][0][0], next++);
        }
        // Proves that the rows were read to the end; with 0 rows next is still 1.
        EXPECT_EQ(next, c.Rows + 1);
        // The working folder went: only the workbook is left.
        EXPECT_EQ(test::FolderNames(folder.Path()), std::vector<std::string>{"book.xlsx"});
    }
}

TEST(XlsxExportTest, LibreOfficeConvertsTheWorkbookToTheSameValues) {
    // The program is optional on a test machine, so its absence skips the test and does not fail
    // it.
    if (test::RunTool({"soffice", "--version"}).ExitCode != 0)
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    test::TempFolder folder;
    // LibreOffice gets a home and a profile of its own, so the user's settings cannot change the
    // output, and an instance that is already running does not take over the conversion.
    test::TempFolder profile;
    test::ScopedEnv home("HOME", profile.Path());
    const std::string path = EmptyFile(folder, "book.xlsx");
    test::TListRowSource source(Columns(), Rows());
    WriteXlsxExport(path, "Data", source, nullptr);
    const test::ToolResult converted =
        test::RunTool({"soffice", "-env:UserInstallation=file://" + profile.Path() + "/lo", "--headless",
                       // Comma, double quote, UTF-8, English (US), cells as shown.
                       "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true",
                       "--outdir", folder.Path(), path});
    // The tool's output goes into the message, as a missing book.csv alone would not tell why the
    // conversion failed.
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    // As the cells show: grouped integers, percent with one decimal, the date format.
    EXPECT_EQ(test::ReadFileBytes(folder / "book.csv"),
              "Name,Size,Ratio,Share,Modified\n"
              "\"a<b>&\"\"c'\",\"1,234,567\",0.5,25.0%,2024-01-02 03:04:05\n"
              "ctl\xEF\xBF\xBD\xEF\xBF\xBD"
              "bad\xEF\xBF\xBD,-5,1E+020,100.0%,\n");
}

// 1,048,576 data rows: a full first sheet and one more row on a second.
TEST(XlsxFullSizeTest, DISABLED_SplitsAtTheSpreadsheetsRowLimit) {
    // The DISABLED_ prefix keeps this long test out of normal runs; googletest runs it when
    // disabled tests are asked for. It uses the default settings, so the real limit is tested and
    // not the lowered one.
    test::TempFolder folder;
    const std::string path = EmptyFile(folder, "book.xlsx");
    // As many data rows as a sheet has rows in all. The header takes one of them, so 1,048,575
    // data rows fit and exactly one is left for the second sheet.
    test::TCountingRowSource source(kXlsxMaxSheetRows);
    WriteXlsxExport(path, "Count", source, nullptr);
    // In this mode the script answers with the number of rows and the last row in place of all
    // cells, so "rows" is compared as a number below.
    const nlohmann::json book = test::RunReader("read_workbook.py", {"--read-only", path});
    ASSERT_TRUE(book.is_object());
    ASSERT_EQ(book["sheets"].size(), 2u);
    EXPECT_EQ(book["sheets"][0]["name"], "Count");
    EXPECT_EQ(book["sheets"][0]["rows"], kXlsxMaxSheetRows);
    // The counting starts at 1, so the last value on a sheet tells how many data rows have been
    // written up to there.
    EXPECT_EQ(book["sheets"][0]["last"][0], kXlsxMaxSheetRows - 1);
    EXPECT_EQ(book["sheets"][1]["name"], "Count 2");
    EXPECT_EQ(book["sheets"][1]["rows"], 2);
    EXPECT_EQ(book["sheets"][1]["last"][0], kXlsxMaxSheetRows);
    // The whole sheet is unpacked into memory, but just its end is compared: the filter must reach
    // the very last row a sheet can have.
    const std::string first = Unzipped(path, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(first.ends_with("<autoFilter ref=\"A1:A1048576\"/></worksheet>"));
    EXPECT_TRUE(
        Unzipped(path, "xl/worksheets/sheet2.xml").ends_with("<autoFilter ref=\"A1:A2\"/></worksheet>"));
}

} // namespace
} // namespace bh
