#include "overview/csv_export.h"

#include "overview/export_file_writer.h"
#include "overview/export_row_stream.h"
#include "overview/export_text.h"
#include "platform/calendar_days.h"
#include "platform/file_time.h"
#include "platform/locale_format.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

namespace bh {

namespace {

static_assert(std::endian::native == std::endian::little, "the time's word is laid out little-endian");

char* PutTwoDigits(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

// The most bytes a cell other than a text takes.
constexpr size_t kDateRoom = 96;
constexpr size_t kNumberRoom = std::max(kInvariantFloatRoom, kInvariantIntegerRoom);
constexpr size_t kDayTextSize = 12; // the quote, "yyyy-mm-dd" and a space

// Writes the fields of rows straight into the text.
class TCsvFieldWriter {
public:
    explicit TCsvFieldWriter(const std::string& timeSeparator) : fSeparator(timeSeparator) {
        if (fSeparator.size() == 1) {
            const auto separator = static_cast<uint64_t>(static_cast<unsigned char>(fSeparator[0]));
            fTimeWordMask = 0x3030'0030'3000'3030ull | separator << 16 | separator << 40;
        }
    }

    // The longest text a field is written in place for: a bound on every
    // cell's bytes, so that a row's room is known without looking at it.
    static constexpr size_t kPlacedTextSize = 1024;
    // The most bytes a cell takes in place.
    static constexpr size_t kCellRoom = std::max({kDateRoom, kNumberRoom, kPlacedTextSize + 3});

    // Writes Cell at At and returns the end; nullptr for a text that does
    // not go into its field as it is or is longer than kPlacedTextSize.
    char* Put(char* at, const TExportCell& cell) {
        switch (cell.Kind) {
        case eckText:
            // Files have no counts: empty texts are common enough to skip the call.
            if (cell.TextValue.empty()) {
                std::memcpy(at, "\"\"", 2);
                return at + 2;
            }
            if (cell.TextValue.size() > kPlacedTextSize)
                return nullptr;
            return PutPlainCsvQuoted(at, cell.TextValue);
        case eckInteger:
            // Every row starts with its level, a single digit in almost any tree.
            if (static_cast<uint64_t>(cell.IntegerValue) < 10) {
                *at = static_cast<char>('0' + cell.IntegerValue);
                return at + 1;
            }
            return PutInvariantInteger(at, cell.IntegerValue);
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
    char* PutDateTime(char* at, double value) {
        int64_t days = 0, ms = 0;
        SplitDateTime(value, days, ms);
        // Rows of one folder often share their day: its text is kept.
        if (days != fDay || !fDayKnown) {
            int year = 0, month = 0, day = 0;
            DateOfDaysSinceEpoch(days, year, month, day);
            fDay = days;
            fDayKnown = true;
            fDayFits = year <= 9999;
            char* text = fDayText;
            *text++ = '"';
            text = PutTwoDigits(PutTwoDigits(text, year / 100), year);
            *text++ = '-';
            text = PutTwoDigits(text, month);
            *text++ = '-';
            *PutTwoDigits(text, day) = ' ';
            fYear = year, fMonth = month, fDayOfMonth = day;
        }
        const auto secondOfDay = static_cast<uint32_t>(ms / 1'000);
        if (fDayFits && fSeparator.size() == 1) {
            // The day's text, copied at its padded size, then the time as one word.
            std::memcpy(at, fDayText, sizeof fDayText);
            const uint64_t time = TimeDigitsWord(secondOfDay) | fTimeWordMask;
            std::memcpy(at + kDayTextSize, &time, sizeof time);
            at[kDayTextSize + sizeof time] = '"';
            return at + kDayTextSize + sizeof time + 1;
        }
        const auto hour = static_cast<int>(secondOfDay / 3'600);
        const auto minute = static_cast<int>(secondOfDay / 60 % 60);
        const auto second = static_cast<int>(secondOfDay % 60);
        char text[kDateRoom];
        const int length =
            std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d%s%02d%s%02d\"", fYear, fMonth,
                          fDayOfMonth, hour, fSeparator.c_str(), minute, fSeparator.c_str(), second);
        return std::copy(text, text + std::clamp<int>(length, 0, sizeof text - 1), at);
    }

    // "hh?nn?ss" of the second of a day as the bytes of a word, digits as
    // values 0 to 9 and 0 for each "?": the three numbers are split into
    // tens and ones at once, each in a lane of its own.
    static uint64_t TimeDigitsWord(uint32_t secondOfDay) {
        const uint32_t hour = secondOfDay / 3'600;
        const uint32_t minuteAndSecond = secondOfDay % 3'600;
        const uint64_t lanes = hour | static_cast<uint64_t>(minuteAndSecond / 60) << 24 |
                               static_cast<uint64_t>(minuteAndSecond % 60) << 48;
        // x / 10 is (x * 103) >> 10 for x below 100.
        const uint64_t tens = (lanes * 103) >> 10 & 0x000F'0000'0F00'000Full;
        return tens | (lanes - tens * 10) << 8;
    }

    const std::string& fSeparator;
    // The "0" of each digit and a one-byte separator in the time's word.
    uint64_t fTimeWordMask = 0;
    int64_t fDay = 0;
    bool fDayKnown = false;
    bool fDayFits = true;
    int fYear = 0, fMonth = 0, fDayOfMonth = 0;
    char fDayText[16] = {};
};

// The lines on their way to the file: each written in place into a block of
// its own, handed on whole once it fills and written behind the rows still
// being made.
class TCsvLineBlock {
public:
    explicit TCsvLineBlock(TExportFileWriter& writer)
        : fWriter(writer), fBlock(TExportBlock::WithRoom(kBlockSize + kLineRoom)) {}

    // Room for at least Room bytes from the returned place on.
    char* Reserve(size_t room) {
        if (fBlock.Capacity - fBlock.Size < room) {
            Flush();
            if (fBlock.Capacity < room)
                fBlock = TExportBlock::WithRoom(room);
        }
        return fBlock.Data.get() + fBlock.Size;
    }
    // Keeps what was written from the reserved place up to End.
    void Keep(const char* end) {
        fBlock.Size = static_cast<size_t>(end - fBlock.Data.get());
        assert(fBlock.Size <= fBlock.Capacity);
        if (fBlock.Size >= kBlockSize)
            Flush();
    }
    void Append(std::string_view text) {
        char* at = Reserve(text.size());
        std::memcpy(at, text.data(), text.size());
        Keep(at + text.size());
    }
    void Flush() {
        if (fBlock.Size != 0)
            fBlock = fWriter.HandOn(std::move(fBlock), kBlockSize + kLineRoom);
    }

private:
    // Sixteen of the writer's blocks: the page cache takes fewer, larger
    // writes for less processor time. Past the block's end there is room for
    // a line begun just before it; only a longer line waits for a flush.
    static constexpr size_t kBlockSize = TExportFileWriter::kBlockSize * 16;
    static constexpr size_t kLineRoom = TExportFileWriter::kBlockSize;

    TExportFileWriter& fWriter;
    TExportBlock fBlock;
};

// One line of fields and its CR LF. A row whose texts are all plain and
// not long is written in place at its most bytes; any other goes through
// AppendCsvCell.
void PutCsvRow(TCsvLineBlock& block, const std::vector<TExportCell>& row, TCsvFieldWriter& fields,
               const std::string& timeSeparator, std::string& scratch) {
    // Each field is followed by a comma; the last comma becomes the CR.
    const TExportCell* const first = row.data();
    const TExportCell* const last = first + row.size();
    const size_t room = row.size() * (TCsvFieldWriter::kCellRoom + 1) + 2;
    char* const begin = block.Reserve(room);
    char* at = begin;
    for (const TExportCell* cell = first; cell != last && at; ++cell) {
        at = fields.Put(at, *cell);
        if (at)
            *at++ = ',';
    }
    if (at) {
        at -= first != last;
        at[0] = '\r';
        at[1] = '\n';
        at += 2;
        assert(static_cast<size_t>(at - begin) <= room);
        block.Keep(at);
        return;
    }
    scratch.clear();
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0)
            scratch.push_back(',');
        AppendCsvCell(scratch, row[i], timeSeparator);
    }
    scratch += "\r\n";
    block.Append(scratch);
}

} // namespace

void AppendCsvCell(std::string& out, const TExportCell& cell, const std::string& timeSeparator) {
    if (cell.Kind == eckText) {
        AppendCsvQuoted(out, cell.TextValue);
        return;
    }
    TCsvFieldWriter fields(timeSeparator);
    char text[std::max(kDateRoom, kNumberRoom)];
    out.append(text, fields.Put(text, cell));
}

void WriteCsvExport(const std::string& fileName, IExportRowSource& source,
                    const IProgressCallbackPtr& progress) {
    const std::vector<TExportColumn>& columns = source.GetColumns();
    const std::string timeSeparator = UserFormatSettings().TimeSeparator;
    TExportFileWriter writer(fileName, TFileMode::OpenRewrite, TExportFileUse::Published);
    std::string& text = writer.Text();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text.push_back(',');
        AppendCsvQuoted(text, columns[i].Caption);
    }
    text += "\r\n";
    TCsvFieldWriter fields(timeSeparator);
    TCsvLineBlock block(writer);
    std::string scratch;
    StreamRows(source, progress, [&](const std::vector<TExportCell>& row) {
        PutCsvRow(block, row, fields, timeSeparator, scratch);
    });
    block.Flush();
    writer.Close();
}

} // namespace bh
