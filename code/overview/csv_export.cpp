#include "overview/csv_export.h"

#include "overview/export_file_writer.h"
#include "overview/export_row_stream.h"
#include "overview/export_text.h"
#include "platform/file_time.h"
#include "platform/locale_format.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdio>

namespace bh {

namespace {

char* PutTwoDigits(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

// The most bytes a cell other than a text takes.
constexpr size_t kDateRoom = 96;
constexpr size_t kNumberRoom = std::max<size_t>(kInvariantFloatRoom, 24);

// Writes the fields of rows straight into the text.
class TCsvFieldWriter {
public:
    explicit TCsvFieldWriter(const std::string& TimeSeparator) : fSeparator(TimeSeparator) {}

    // The most bytes Cell takes; a text must be plain.
    size_t Room(const TExportCell& Cell) const {
        return Cell.Kind == eckText       ? Cell.TextValue.size() + 3
               : Cell.Kind == eckDateTime ? kDateRoom
                                          : kNumberRoom;
    }

    // Writes Cell at At (a text must be plain) and returns the end.
    char* Put(char* At, const TExportCell& Cell) const {
        switch (Cell.Kind) {
        case eckText:
            return PutPlainCsvQuoted(At, Cell.TextValue);
        case eckInteger:
            return std::to_chars(At, At + kNumberRoom, Cell.IntegerValue).ptr;
        case eckFloat:
            return PutInvariantFloat(At, Cell.FloatValue);
        case eckPercent:
            return PutInvariantFloat(At, Cell.FloatValue * 100);
        case eckDateTime:
            // The separator is the locale's: no quote, no formula sign.
            return Cell.FloatValue != 0 ? PutDateTime(At, Cell.FloatValue) : At;
        }
        return At;
    }

private:
    // "yyyy-mm-dd hh:nn:ss" in double quotes, the separator standing for ":".
    char* PutDateTime(char* at, double value) const {
        const TSystemTime t = DecodeDateTime(value);
        if (t.Year > 9999 || fSeparator.size() > 4) {
            char text[kDateRoom];
            const int length =
                std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d%s%02d%s%02d\"", t.Year, t.Month,
                              t.Day, t.Hour, fSeparator.c_str(), t.Minute, fSeparator.c_str(), t.Second);
            return std::copy(text, text + std::clamp<int>(length, 0, sizeof text - 1), at);
        }
        *at++ = '"';
        at = PutTwoDigits(PutTwoDigits(at, t.Year / 100), t.Year);
        *at++ = '-';
        at = PutTwoDigits(at, t.Month);
        *at++ = '-';
        at = PutTwoDigits(at, t.Day);
        *at++ = ' ';
        at = PutTwoDigits(at, t.Hour);
        at = std::copy(fSeparator.begin(), fSeparator.end(), at);
        at = PutTwoDigits(at, t.Minute);
        at = std::copy(fSeparator.begin(), fSeparator.end(), at);
        at = PutTwoDigits(at, t.Second);
        *at++ = '"';
        return at;
    }

    const std::string& fSeparator;
};

// One line of fields and its CR LF. A row whose texts are all plain is
// written in place at its most bytes, then cut to what it took.
void AppendCsvRow(std::string& Out, const std::vector<TExportCell>& Row, const TCsvFieldWriter& Fields,
                  const std::string& TimeSeparator) {
    size_t room = Row.size() + 2;
    bool plain = true;
    for (const TExportCell& cell : Row) {
        if (cell.Kind == eckText && !IsPlainCsvText(cell.TextValue)) {
            plain = false;
            break;
        }
        room += Fields.Room(cell);
    }
    if (!plain) {
        for (size_t i = 0; i < Row.size(); ++i) {
            if (i > 0)
                Out.push_back(',');
            AppendCsvCell(Out, Row[i], TimeSeparator);
        }
        Out += "\r\n";
        return;
    }
    const size_t start = Out.size();
    Out.resize(start + room);
    char* const begin = Out.data() + start;
    char* at = begin;
    for (size_t i = 0; i < Row.size(); ++i) {
        if (i > 0)
            *at++ = ',';
        at = Fields.Put(at, Row[i]);
    }
    *at++ = '\r';
    *at++ = '\n';
    assert(static_cast<size_t>(at - begin) <= room);
    Out.resize(start + static_cast<size_t>(at - begin));
}

} // namespace

void AppendCsvCell(std::string& Out, const TExportCell& Cell, const std::string& TimeSeparator) {
    if (Cell.Kind == eckText) {
        AppendCsvQuoted(Out, Cell.TextValue);
        return;
    }
    const TCsvFieldWriter fields(TimeSeparator);
    char text[std::max(kDateRoom, kNumberRoom)];
    Out.append(text, fields.Put(text, Cell));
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
    const TCsvFieldWriter fields(timeSeparator);
    StreamRows(Source, Progress, [&writer, &fields, &timeSeparator](const std::vector<TExportCell>& row) {
        AppendCsvRow(writer.Text(), row, fields, timeSeparator);
        writer.Commit();
    });
    writer.Close();
}

} // namespace bh
