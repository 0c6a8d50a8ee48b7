#include "overview/csv_export.h"

#include "overview/export_file_writer.h"
#include "overview/export_text.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/locale_format.h"

#include <charconv>
#include <cstdio>

namespace bh {

namespace {

void AppendInteger(std::string& out, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

std::string FormatCsvDateTime(double value, const std::string& separator) {
    const TSystemTime t = DecodeDateTime(value);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%s%02d%s%02d", t.Year, t.Month, t.Day, t.Hour,
                  separator.c_str(), t.Minute, separator.c_str(), t.Second);
    return text;
}

} // namespace

void AppendCsvCell(std::string& Out, const TExportCell& Cell, const std::string& TimeSeparator) {
    switch (Cell.Kind) {
    case eckText:
        AppendCsvQuoted(Out, Cell.TextValue);
        break;
    case eckInteger:
        AppendInteger(Out, Cell.IntegerValue);
        break;
    case eckFloat:
        Out += FormatInvariantFloat(Cell.FloatValue);
        break;
    case eckPercent:
        Out += FormatInvariantFloat(Cell.FloatValue * 100);
        break;
    case eckDateTime:
        if (Cell.FloatValue != 0)
            AppendCsvQuoted(Out, FormatCsvDateTime(Cell.FloatValue, TimeSeparator));
        break;
    }
}

void WriteCsvExport(const std::string& FileName, IExportRowSource& Source,
                    const IProgressCallbackPtr& Progress) {
    const std::vector<TExportColumn>& columns = Source.GetColumns();
    const std::string timeSeparator = UserFormatSettings().TimeSeparator;
    TExportFileWriter writer(FileName, TFileMode::OpenRewrite);
    std::string& text = writer.Text();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text.push_back(',');
        AppendCsvQuoted(text, columns[i].Caption);
    }
    text += "\r\n";
    std::vector<TExportCell> row;
    while (Source.MoveNext(row)) {
        if (IsCancelled(Progress))
            throw EAbort("Export cancelled");
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                text.push_back(',');
            AppendCsvCell(text, row[i], timeSeparator);
        }
        text += "\r\n";
        writer.Commit();
    }
    writer.Close();
}

} // namespace bh
