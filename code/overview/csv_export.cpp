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
    explicit TCsvFieldWriter(const std::string& timeSeparator) : fSeparator(timeSeparator) {}

    // The most bytes Cell takes; a text must be plain.
    size_t Room(const TExportCell& cell) const {
        return cell.Kind == eckText       ? cell.TextValue.size() + 3
               : cell.Kind == eckDateTime ? kDateRoom
                                          : kNumberRoom;
    }

    // Writes Cell at At (a text must be plain) and returns the end.
    char* Put(char* at, const TExportCell& cell) const {
        switch (cell.Kind) {
        case eckText:
            return PutPlainCsvQuoted(at, cell.TextValue);
        case eckInteger:
            return std::to_chars(at, at + kNumberRoom, cell.IntegerValue).ptr;
        case eckFloat:
            return PutInvariantFloat(at, cell.FloatValue);
        case eckPercent:
            return PutInvariantFloat(at, cell.FloatValue * 100);
        case eckDateTime:
            // The separator is the locale's: no quote, no formula sign.
            return cell.FloatValue != 0 ? PutDateTime(at, cell.FloatValue) : at;
        }
        return at;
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
void AppendCsvRow(std::string& out, const std::vector<TExportCell>& row, const TCsvFieldWriter& fields,
                  const std::string& timeSeparator) {
    size_t room = row.size() + 2;
    bool plain = true;
    for (const TExportCell& cell : row) {
        if (cell.Kind == eckText && !IsPlainCsvText(cell.TextValue)) {
            plain = false;
            break;
        }
        room += fields.Room(cell);
    }
    if (!plain) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                out.push_back(',');
            AppendCsvCell(out, row[i], timeSeparator);
        }
        out += "\r\n";
        return;
    }
    const size_t start = out.size();
    out.resize(start + room);
    char* const begin = out.data() + start;
    char* at = begin;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0)
            *at++ = ',';
        at = fields.Put(at, row[i]);
    }
    *at++ = '\r';
    *at++ = '\n';
    assert(static_cast<size_t>(at - begin) <= room);
    out.resize(start + static_cast<size_t>(at - begin));
}

} // namespace

void AppendCsvCell(std::string& out, const TExportCell& cell, const std::string& timeSeparator) {
    if (cell.Kind == eckText) {
        AppendCsvQuoted(out, cell.TextValue);
        return;
    }
    const TCsvFieldWriter fields(timeSeparator);
    char text[std::max(kDateRoom, kNumberRoom)];
    out.append(text, fields.Put(text, cell));
}

void WriteCsvExport(const std::string& fileName, IExportRowSource& source,
                    const IProgressCallbackPtr& progress) {
    const std::vector<TExportColumn>& columns = source.GetColumns();
    const std::string timeSeparator = UserFormatSettings().TimeSeparator;
    TExportFileWriter writer(fileName, TFileMode::OpenRewrite);
    std::string& text = writer.Text();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text.push_back(',');
        AppendCsvQuoted(text, columns[i].Caption);
    }
    text += "\r\n";
    const TCsvFieldWriter fields(timeSeparator);
    StreamRows(source, progress, [&writer, &fields, &timeSeparator](const std::vector<TExportCell>& row) {
        AppendCsvRow(writer.Text(), row, fields, timeSeparator);
        writer.Commit();
    });
    writer.Close();
}

} // namespace bh
