/*
 * Turns a row source into a workbook in two passes: the rows are streamed into one worksheet file
 * after another in a private folder, then those files and the small fixed parts are packed into
 * one archive. An entry's header takes the sheet's size, which is read once the sheet is closed,
 * so the sheets are finished before packing starts. Several functions must agree on the same
 * numbers: the part name sheetN.xml, the relationship id rIdN, and the cell style index, which is
 * a position in the cellXfs list of the styles part.
 */
#include "overview/xlsx_export.h"

#include "fileops/zip_entry_header.h"
#include "overview/export_file_writer.h"
#include "overview/export_row_stream.h"
#include "overview/export_text.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/private_temp_folder.h"
#include "platform/text.h"
#include "platform/zip_archive_writer.h"

#include <cassert>
#include <charconv>
#include <memory>
#include <optional>
#include <vector>

namespace bh {

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
// Serves both as the "r" namespace of the workbook part and as the stem of relationship types, to
// which "/officeDocument", "/worksheet" or "/styles" is appended; hence no trailing slash.
constexpr const char* kDocumentRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kMaxSheetNameLength = 31;

void AppendDecimal(std::string& out, int64_t value) {
    // The longest int64_t, the minimum with its sign, takes 20 characters, so the conversion
    // cannot run out of room and its error code need not be looked at.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string Decimal(int64_t value) {
    std::string text;
    AppendDecimal(text, value);
    return text;
}

// The one source of a sheet's file name: the working folder, the archive entry, the content types
// and the workbook relationships all use it, so they stay in step.
std::string SheetPartName(int k) {
    return "sheet" + std::to_string(k) + ".xml";
}

// The start of a worksheet: the view with the header row frozen, the
// column widths and the header row.
void AppendSheetStart(std::string& out, const std::vector<TExportColumn>& columns,
                      const std::vector<std::string>& letters) {
    out += kXmlDeclaration;
    out += "<worksheet xmlns=\"";
    out += kMainNamespace;
    out += "\"><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
           "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews><cols>";
    for (size_t i = 0; i < columns.size(); ++i) {
        // Column elements count from 1, the vector from 0.
        const std::string index = std::to_string(i + 1);
        out += "<col min=\"" + index + "\" max=\"" + index + "\" width=\"" +
               std::to_string(columns[i].Width) + "\" customWidth=\"1\"/>";
    }
    out += "</cols><sheetData><row r=\"1\">";
    for (size_t i = 0; i < columns.size(); ++i) {
        // Style 2 is the header's entry in cellXfs of XlsxStylesPart. The sheetData and worksheet
        // elements stay open after this function; rows follow, and TSheetsWriter::FinishSheet
        // closes both.
        out += "<c r=\"" + letters[i] + "1\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
        AppendXmlEscaped(out, columns[i].Caption);
        out += "</t></is></c>";
    }
    out += "</row>";
}

// An entry's bytes from memory.
class TPartTextReader : public IZipEntryReader {
public:
    explicit TPartTextReader(std::string text) : fText(std::move(text)) {}
    // Back to the first byte, so an entry opened again is read whole.
    void Open() override { fPosition = 0; }
    size_t Read(void* buffer, size_t count) override {
        // At the end of the text this is 0, which is also what Read returns from then on.
        const size_t n = std::min(count, fText.size() - fPosition);
        fText.copy(static_cast<char*>(buffer), n, fPosition);
        fPosition += n;
        return n;
    }
    void Close() override {}

private:
    std::string fText;
    size_t fPosition = 0;
};

// An entry's bytes from a worksheet file of the working folder.
class TPartFileReader : public IZipEntryReader {
public:
    explicit TPartFileReader(std::string path) : fPath(std::move(path)) {}
    // The file is opened here and not in the constructor, so a reader that is waiting its turn
    // holds no open file.
    void Open() override { fFile.emplace(fPath, TFileMode::OpenRead); }
    size_t Read(void* buffer, size_t count) override { return fFile->Read(buffer, count); }
    void Close() override { fFile.reset(); }

private:
    std::string fPath;
    // Engaged only between Open and Close; Read relies on it.
    std::optional<TFileStream> fFile;
};

struct TSheetFile {
    std::string Path;
    uint64_t Size = 0;
};

// Writes rows into worksheets of the working folder: a sheet is started
// for the first row that does not fit the one before, and with no rows at
// all one sheet holds the header alone.
class TSheetsWriter {
public:
    // The three arguments are kept as references and must outlive the writer.
    TSheetsWriter(const TPrivateTempFolder& work, const std::vector<TExportColumn>& columns,
                  const TXlsxExportSettings& settings)
        : fWork(work), fColumns(columns), fSettings(settings) {
        assert(!columns.empty());
        for (size_t i = 0; i < columns.size(); ++i)
            fLetters.push_back(ExcelColumnName(static_cast<int>(i)));
    }

    void Write(const std::vector<TExportCell>& row) {
        // Tested before a row is written, not after, so a sheet that is exactly full brings no
        // empty one after it: with 2 rows per sheet, 4 rows give two sheets and 5 give three. On
        // the first row there is no writer yet, and FinishSheet does nothing.
        if (!fWriter || fRowsInSheet >= fSettings.DataRowsPerSheet) {
            FinishSheet();
            StartSheet();
        }
        // Row 1 is the header and fRowsInSheet counts from 0, so the first data row is number 2.
        // With the default of 1,048,575 data rows the last one gets 1,048,574 + 2 = 1,048,576, the
        // sheet's limit.
        const std::string number = Decimal(fRowsInSheet + 2);
        std::string& text = fWriter->Text();
        text += "<row r=\"";
        text += number;
        text += "\">";
        // A row may have fewer cells than there are columns but not more, since fLetters holds one
        // entry per column.
        for (size_t i = 0; i < row.size(); ++i)
            AppendXlsxCell(text, row[i], fLetters[i], number);
        text += "</row>";
        fWriter->Commit();
        ++fRowsInSheet;
    }

    std::vector<TSheetFile> Finish() {
        // No row ever came: the header alone still makes a sheet, so the workbook has at least
        // one.
        if (fSheets.empty() && !fWriter)
            StartSheet();
        FinishSheet();
        // The list is moved out, so Finish is called once, as the last call on the writer.
        return std::move(fSheets);
    }

private:
    void StartSheet() {
        // The number comes from the sheets already finished, so the previous sheet must have gone
        // through FinishSheet first; otherwise its file name would be used again.
        fPath = fWork.FilePath(SheetPartName(static_cast<int>(fSheets.size()) + 1));
        fWriter = std::make_unique<TExportFileWriter>(fPath, TFileMode::Create, TExportFileUse::Part);
        AppendSheetStart(fWriter->Text(), fColumns, fLetters);
        fRowsInSheet = 0;
    }

    void FinishSheet() {
        if (!fWriter)
            return;
        // The filter covers the header and the data: 3 rows in 4 columns give A1:D4, and a sheet
        // without rows gives just row 1.
        fWriter->Text() += "</sheetData><autoFilter ref=\"A1:" + fLetters.back() + Decimal(fRowsInSheet + 1) +
                           "\"/></worksheet>";
        fWriter->Close();
        // Taken after Close and before the writer is released; PackWorkbook puts this size into
        // the entry's header.
        fSheets.push_back({fPath, fWriter->GetWrittenSize()});
        fWriter.reset();
    }

    const TPrivateTempFolder& fWork;
    const std::vector<TExportColumn>& fColumns;
    const TXlsxExportSettings& fSettings;
    std::vector<std::string> fLetters;
    std::unique_ptr<TExportFileWriter> fWriter;
    std::string fPath;
    // Data rows in the current sheet, the header not counted.
    int64_t fRowsInSheet = 0;
    std::vector<TSheetFile> fSheets;
};

// Packs the parts into the archive at FileName, in the package's order.
void PackWorkbook(const std::string& fileName, const std::string& sheetName,
                  const std::vector<TSheetFile>& sheets, const IProgressCallbackPtr& progress,
                  const TXlsxExportSettings& settings) {
    const int count = static_cast<int>(sheets.size());
    // One header serves all entries: level and time are set once, while Name and Size must be set
    // anew before each Add.
    TZipEntryHeader header;
    header.DeflateLevel = settings.DeflateLevel;
    FileTimeToDosDateTime(CurrentFileTime(), header.DosDate, header.DosTime);
    TZipArchiveWriter zip(fileName, [progress] { return IsCancelled(progress); });
    auto addText = [&](const char* name, const std::string& part) {
        header.Name = name;
        std::string bytes = kByteOrderMark + part;
        // Read before the bytes are moved into the reader, and with the three bytes of the
        // byte-order mark counted in.
        header.Size = bytes.size();
        zip.Add(header, std::make_unique<TPartTextReader>(std::move(bytes)));
    };
    addText("[Content_Types].xml", XlsxContentTypesPart(count));
    addText("_rels/.rels", XlsxPackageRelationshipsPart());
    addText("xl/workbook.xml", XlsxWorkbookPart(sheetName, count));
    addText("xl/_rels/workbook.xml.rels", XlsxWorkbookRelationshipsPart(count));
    addText("xl/styles.xml", XlsxStylesPart());
    for (int k = 1; k <= count; ++k) {
        header.Name = "xl/worksheets/" + SheetPartName(k);
        header.Size = sheets[k - 1].Size;
        zip.Add(header, std::make_unique<TPartFileReader>(sheets[k - 1].Path));
    }
    // The outcome of the archive becomes an exception here: a cancel turns into EAbort, and a
    // failed entry raises its own stored exception again, so the caller sees the original cause.
    switch (zip.Close()) {
    case zcWritten:
        return;
    case zcCancelled:
        throw EAbort("Export cancelled");
    case zcEntryFailed:
        std::rethrow_exception(zip.GetEntryError());
    }
}

} // namespace

void WriteXlsxExport(const std::string& fileName, const std::string& sheetName, IExportRowSource& source,
                     const IProgressCallbackPtr& progress, const TXlsxExportSettings& settings) {
    // Beside the file, on its volume: a million rows are far more XML than a
    // temporary folder in memory may hold.
    const std::string folder = ExtractFileDir(fileName);
    // Declared before the sheets writer and therefore destroyed after it, also when an exception
    // leaves the function: the writer has let go of its file by the time the folder goes.
    std::unique_ptr<TPrivateTempFolder> work;
    if (const DWORD error = TPrivateTempFolder::CreateIn(folder, "Brenhavel-export-", work))
        RaiseOSError(error, "Cannot create a working folder in \"" + folder + "\"");
    TSheetsWriter sheets(*work, source.GetColumns(), settings);
    StreamRows(source, progress, [&sheets](const std::vector<TExportCell>& row) { sheets.Write(row); });
    // Closes the last sheet; packing before this would miss it.
    const std::vector<TSheetFile> files = sheets.Finish();
    if (progress)
        progress->SetLine(1, "Creating XLSX workbook", false);
    PackWorkbook(fileName, sheetName, files, progress, settings);
}

std::string XlsxSheetName(const std::string& baseName, int k) {
    const std::string suffix = k > 1 ? " " + std::to_string(k) : std::string();
    std::string base = ToDisplayUtf8(baseName);
    // Replacing single bytes is fine in UTF-8, as these ASCII characters do not occur inside a
    // multi-byte sequence.
    for (char& c : base)
        if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\')
            c = '_';
    if (base.empty())
        base = "Sheet";
    // The suffix is plain ASCII, so its byte count is its length: for sheet 12 the suffix " 12"
    // takes 3 and leaves 28 for the base. Even the largest int leaves 20, so the name is not empty
    // below.
    std::string name(Utf16Prefix(base, kMaxSheetNameLength - suffix.size()));
    name += suffix;
    if (name.front() == '\'')
        name.front() = '_';
    // Checked after the cut, which may itself have left an apostrophe at the end. With a number
    // appended the last character is a digit.
    if (name.back() == '\'')
        name.back() = '_';
    return name;
}

std::string XlsxContentTypesPart(int sheetCount) {
    std::string part = kXmlDeclaration;
    part += "<Types xmlns=\"";
    part += kContentTypesNamespace;
    part += "\"><Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    // The default for "xml" is only the general type, so each sheet needs an override of its own;
    // these names start at the package root.
    for (int k = 1; k <= sheetCount; ++k)
        part +=
            "<Override PartName=\"/xl/worksheets/" + SheetPartName(k) +
            "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    part += "</Types>";
    return part;
}

std::string XlsxPackageRelationshipsPart() {
    std::string part = kXmlDeclaration;
    part += "<Relationships xmlns=\"";
    part += kPackageRelationshipsNamespace;
    part += "\"><Relationship Id=\"rId1\" Type=\"";
    part += kDocumentRelationships;
    part += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    return part;
}

std::string XlsxWorkbookPart(const std::string& sheetName, int sheetCount) {
    std::string part = kXmlDeclaration;
    part += "<workbook xmlns=\"";
    part += kMainNamespace;
    part += "\" xmlns:r=\"";
    part += kDocumentRelationships;
    part += "\"><sheets>";
    for (int k = 1; k <= sheetCount; ++k) {
        part += "<sheet name=\"";
        AppendXmlEscaped(part, XlsxSheetName(sheetName, k));
        // The r:id must be the one XlsxWorkbookRelationshipsPart gives to the same sheet.
        part += "\" sheetId=\"" + std::to_string(k) + "\" r:id=\"rId" + std::to_string(k) + "\"/>";
    }
    part += "</sheets></workbook>";
    return part;
}

std::string XlsxWorkbookRelationshipsPart(int sheetCount) {
    std::string part = kXmlDeclaration;
    part += "<Relationships xmlns=\"";
    part += kPackageRelationshipsNamespace;
    part += "\">";
    for (int k = 1; k <= sheetCount; ++k)
        part += "<Relationship Id=\"rId" + std::to_string(k) + "\" Type=\"" + kDocumentRelationships +
                "/worksheet\" Target=\"worksheets/" + SheetPartName(k) + "\"/>";
    // The styles take the id after the last sheet, rId4 with three sheets, so they cannot clash
    // with a sheet's. Targets are relative to the "xl" folder.
    part += "<Relationship Id=\"rId" + std::to_string(sheetCount + 1) + "\" Type=\"" +
            kDocumentRelationships + "/styles\" Target=\"styles.xml\"/></Relationships>";
    return part;
}

std::string XlsxStylesPart() {
    std::string part = kXmlDeclaration;
    part += "<styleSheet xmlns=\"";
    part += kMainNamespace;
    // Cells refer to cellXfs by position: 0 plain, 1 date and time, 2 header, 3 whole number with
    // thousands separators, 4 percent. Inserting or moving an entry means changing the "s" values
    // in AppendXlsxCell and AppendSheetStart. The header's fill is the third because spreadsheet
    // programs reserve the first two. The count attributes have to follow the lists.
    part +=
        "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"0.0%\"/></numFmts>"
        "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
        "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF2F5597\"/><bgColor indexed=\"64\"/>"
        "</patternFill></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
        "applyFill=\"1\"/>"
        "<xf numFmtId=\"3\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
        "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
        "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
        "</cellStyles></styleSheet>";
    return part;
}

void AppendXlsxCell(std::string& out, const TExportCell& cell, std::string_view column,
                    std::string_view row) {
    // The "r" attribute is left open, so every case starts by closing its quote. Numbers share the
    // ending below the switch; text and an empty date have no such value element and return early.
    out += "<c r=\"";
    out += column;
    out += row;
    switch (cell.Kind) {
    case eckText:
        // Text stands in the cell itself, so the package needs no shared strings part; xml:space
        // keeps leading and trailing blanks.
        out += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
        AppendXmlEscaped(out, cell.TextValue);
        out += "</t></is></c>";
        return;
    case eckInteger:
        out += "\" s=\"3\" t=\"n\"><v>";
        AppendDecimal(out, cell.IntegerValue);
        break;
    case eckFloat:
        out += "\" t=\"n\"><v>";
        AppendInvariantFloat(out, cell.FloatValue);
        break;
    case eckPercent:
        // The value is a fraction: 0.256 shows as 25.6%, so it must not be multiplied by 100
        // beforehand.
        out += "\" s=\"4\" t=\"n\"><v>";
        AppendInvariantFloat(out, cell.FloatValue);
        break;
    case eckDateTime:
        // Zero means no date: the cell keeps its place but stays empty.
        if (cell.FloatValue == 0) {
            out += "\"/>";
            return;
        }
        // Written as a day number that only the style turns into a date; a fraction of .5 shows as
        // 12:00:00.
        out += "\" s=\"1\" t=\"n\"><v>";
        AppendInvariantFloat(out, cell.FloatValue);
        break;
    }
    out += "</v></c>";
}

} // namespace bh
