#include "overview/csv_export.h"

#include "overview/export_file_writer.h"
#include "overview/export_row_stream.h"
#include "overview/export_text.h"
#include "platform/file_time.h"
#include "platform/locale_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace bh {

namespace {

void AppendInteger(std::string& out, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

char* PutTwoDigits(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

// "yyyy-mm-dd hh:nn:ss" in double quotes, the separator standing for ":".
void AppendCsvDateTime(std::string& out, double value, const std::string& separator) {
    const TSystemTime t = DecodeDateTime(value);
    if (t.Year > 9999 || separator.size() > 4) {
        char text[96];
        std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d%s%02d%s%02d\"", t.Year, t.Month, t.Day,
                      t.Hour, separator.c_str(), t.Minute, separator.c_str(), t.Second);
        out += text;
        return;
    }
    char text[32];
    char* at = text;
    *at++ = '"';
    at = PutTwoDigits(PutTwoDigits(at, t.Year / 100), t.Year);
    *at++ = '-';
    at = PutTwoDigits(at, t.Month);
    *at++ = '-';
    at = PutTwoDigits(at, t.Day);
    *at++ = ' ';
    at = PutTwoDigits(at, t.Hour);
    at = std::copy(separator.begin(), separator.end(), at);
    at = PutTwoDigits(at, t.Minute);
    at = std::copy(separator.begin(), separator.end(), at);
    at = PutTwoDigits(at, t.Second);
    *at++ = '"';
    out.append(text, at);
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
        AppendInvariantFloat(Out, Cell.FloatValue);
        break;
    case eckPercent:
        AppendInvariantFloat(Out, Cell.FloatValue * 100);
        break;
    case eckDateTime:
        // The separator is the locale's: no quote, no formula sign.
        if (Cell.FloatValue != 0)
            AppendCsvDateTime(Out, Cell.FloatValue, TimeSeparator);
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
    StreamRows(Source, Progress, [&writer, &timeSeparator](const std::vector<TExportCell>& row) {
        std::string& line = writer.Text();
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                line.push_back(',');
            AppendCsvCell(line, row[i], timeSeparator);
        }
        line += "\r\n";
        writer.Commit();
    });
    writer.Close();
}

} // namespace bh
