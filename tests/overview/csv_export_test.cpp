// The CSV writer: its bytes, and what Python's csv module reads back.

#include "overview/csv_export.h"
#include "overview/export_test_support.h"
#include "overview/export_text.h"
#include "platform/locale_format.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace bh {
namespace {

constexpr double kJan2At030405 = 45293.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0;

std::vector<TExportColumn> Columns() {
    return {{"Name", 36},        {"Size", 16},     {"Ratio", 10},
            {"% of Parent", 14}, {"Modified", 20}, {"Say \"x\"", 8}};
}

std::vector<std::vector<TExportCell>> Rows() {
    return {
        {TExportCell::Text("plain"), TExportCell::Integer(1234567), TExportCell::Float(0.5),
         TExportCell::Percent(0.25), TExportCell::DateTime(kJan2At030405), TExportCell::Text("")},
        // A text that looks like a negative number is guarded; the integer is bare.
        {TExportCell::Text("-5"), TExportCell::Integer(-5), TExportCell::Float(1e20),
         TExportCell::Percent(1.0 / 3), TExportCell::DateTime(0), TExportCell::Text("=1+1")},
        {TExportCell::Text("a \"quoted\", comma\r\nand lines"), TExportCell::Integer(0),
         TExportCell::Float(-0.125), TExportCell::Percent(1), TExportCell::DateTime(0),
         TExportCell::Text("bad\xFF"
                           "byte")},
    };
}

class CsvExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        fSaved = UserFormatSettings();
        TFormatSettings settings = fSaved;
        settings.TimeSeparator = ".";
        SetUserFormatSettings(settings);
    }
    void TearDown() override { SetUserFormatSettings(fSaved); }

    std::string Write(std::vector<std::vector<TExportCell>> rows) {
        const std::string path = fFolder.WriteFile("out.csv", "old content that is longer than nothing");
        test::TListRowSource source(Columns(), std::move(rows));
        WriteCsvExport(path, source, nullptr);
        return path;
    }

    TFormatSettings fSaved;
    test::TempFolder fFolder;
};

TEST_F(CsvExportTest, TheFileByteForByte) {
    const std::string expected =
        "\xEF\xBB\xBF"
        "\"Name\",\"Size\",\"Ratio\",\"% of Parent\",\"Modified\",\"Say \"\"x\"\"\"\r\n"
        "\"plain\",1234567,0.5,25,\"2024-01-02 03.04.05\",\"\"\r\n"
        "\"'-5\",-5,1E20,33.3333333333333,,\"'=1+1\"\r\n"
        "\"a \"\"quoted\"\", comma\r\nand lines\",0,-0.125,100,,\"bad\xEF\xBF\xBD"
        "byte\"\r\n";
    EXPECT_EQ(test::ReadFileBytes(Write(Rows())), expected);
    // Without rows: the header alone.
    EXPECT_EQ(test::ReadFileBytes(Write({})),
              "\xEF\xBB\xBF\"Name\",\"Size\",\"Ratio\",\"% of Parent\",\"Modified\",\"Say \"\"x\"\"\"\r\n");
}

TEST_F(CsvExportTest, PythonsCsvReaderReadsItBack) {
    const nlohmann::json rows = test::RunReader("read_csv.py", {Write(Rows())});
    ASSERT_TRUE(rows.is_array());
    EXPECT_EQ(rows, nlohmann::json::parse(R"([
        ["Name", "Size", "Ratio", "% of Parent", "Modified", "Say \"x\""],
        ["plain", "1234567", "0.5", "25", "2024-01-02 03.04.05", ""],
        ["'-5", "-5", "1E20", "33.3333333333333", "", "'=1+1"],
        ["a \"quoted\", comma\r\nand lines", "0", "-0.125", "100", "", "bad\ufffdbyte"]
    ])"));
}

// A row of plain texts is written in place: dates with every kind of
// separator and a five-digit year still take their whole field.
TEST_F(CsvExportTest, DatesWithAnySeparatorAndYear) {
    struct TDateCase {
        const char* Separator;
        double Value;
        const char* Field;
    };
    const TDateCase cases[] = {
        {":", kJan2At030405, "\"2024-01-02 03:04:05\""},
        {"", kJan2At030405, "\"2024-01-02 030405\""},
        {" uur ", kJan2At030405, "\"2024-01-02 03 uur 04 uur 05\""},
        {":", 2958466.5, "\"10000-01-01 12:00:00\""},
    };
    for (const TDateCase& c : cases) {
        TFormatSettings settings = fSaved;
        settings.TimeSeparator = c.Separator;
        SetUserFormatSettings(settings);
        const std::string path = fFolder.WriteFile("date.csv", "");
        test::TListRowSource source({{"Name", 8}, {"Modified", 20}},
                                    {{TExportCell::Text("plain"), TExportCell::DateTime(c.Value)}});
        WriteCsvExport(path, source, nullptr);
        EXPECT_EQ(test::ReadFileBytes(path),
                  std::string("\xEF\xBB\xBF\"Name\",\"Modified\"\r\n\"plain\",") + c.Field + "\r\n")
            << c.Separator;
    }
}

// Dates of one day and the next, and one past year 9999 between them,
// each take their own fields.
TEST_F(CsvExportTest, DatesOfTheSameAndOtherDays) {
    const double jan2 = 45293.0;
    std::vector<std::vector<TExportCell>> rows;
    for (double value : {kJan2At030405, jan2 + 0.5, jan2 + 1.25, 2958466.5, jan2 + 0.75, -1.5})
        rows.push_back({TExportCell::Text("f"), TExportCell::DateTime(value)});
    const std::string path = fFolder.WriteFile("dates.csv", "");
    test::TListRowSource source({{"Name", 8}, {"Modified", 20}}, std::move(rows));
    WriteCsvExport(path, source, nullptr);
    EXPECT_EQ(test::ReadFileBytes(path), "\xEF\xBB\xBF\"Name\",\"Modified\"\r\n"
                                         "\"f\",\"2024-01-02 03.04.05\"\r\n"
                                         "\"f\",\"2024-01-02 12.00.00\"\r\n"
                                         "\"f\",\"2024-01-03 06.00.00\"\r\n"
                                         "\"f\",\"10000-01-01 12.00.00\"\r\n"
                                         "\"f\",\"2024-01-02 18.00.00\"\r\n"
                                         "\"f\",\"1899-12-29 12.00.00\"\r\n");
}

// Every second of a day, with either separator of one byte, gets its own
// hours, minutes and seconds: the digits of each are placed apart.
TEST_F(CsvExportTest, EverySecondOfADay) {
    for (const std::string separator : {":", "."}) {
        TFormatSettings settings = fSaved;
        settings.TimeSeparator = separator;
        SetUserFormatSettings(settings);
        std::vector<std::vector<TExportCell>> rows;
        std::string expected = "\xEF\xBB\xBF\"Modified\"\r\n";
        for (int second = 0; second < 86'400; ++second) {
            rows.push_back({TExportCell::DateTime(45293.0 + second / 86400.0)});
            char field[32];
            std::snprintf(field, sizeof field, "\"2024-01-02 %02d%s%02d%s%02d\"\r\n", second / 3600,
                          separator.c_str(), second / 60 % 60, separator.c_str(), second % 60);
            expected += field;
        }
        const std::string path = fFolder.WriteFile("seconds.csv", "");
        test::TListRowSource source({{"Modified", 20}}, std::move(rows));
        WriteCsvExport(path, source, nullptr);
        EXPECT_TRUE(test::ReadFileBytes(path) == expected) << separator;
    }
}

// Texts with a byte that needs quoting or replacing anywhere in them, after
// fields already written, and lines longer than the writer's blocks: the
// same fields as a text written alone.
TEST_F(CsvExportTest, AnyTextAnywhereAndLinesOfAnyLength) {
    std::vector<std::string> texts = {"", "a", "\"", std::string(300'000, 'x') + "\"",
                                      std::string(200'000, 'y')};
    // Around the longest text the writer places without a second look.
    for (size_t length : {1023, 1024, 1025}) {
        texts.push_back(std::string(length, 'p'));
        texts.push_back(std::string(length - 1, 'p') + "\"");
    }
    for (size_t length : {1, 7, 8, 9, 15, 16, 17, 40})
        for (size_t at = 0; at < length; ++at)
            for (const char odd : {'"', '\n', '\x7F', '\xC3'}) {
                std::string text(length, 'p');
                text[at] = odd;
                texts.push_back(text);
                texts.push_back(std::string(length, 'p'));
            }
    std::vector<std::vector<TExportCell>> rows;
    std::string expected = "\xEF\xBB\xBF\"Level\",\"Name\"\r\n";
    for (const std::string& text : texts) {
        rows.push_back({TExportCell::Integer(12), TExportCell::Text(text)});
        expected += "12," + CsvQuote(text) + "\r\n";
    }
    const std::string path = fFolder.WriteFile("texts.csv", "");
    test::TListRowSource source({{"Level", 8}, {"Name", 36}}, std::move(rows));
    WriteCsvExport(path, source, nullptr);
    EXPECT_EQ(test::ReadFileBytes(path), expected);
}

// Short lines that cross the writer's blocks again and again, with lines of
// megabytes among them, plain or not: every line comes out whole and in order.
TEST_F(CsvExportTest, ManyShortLinesAndSomeOfMegabytes) {
    std::vector<std::vector<TExportCell>> rows;
    std::string expected = "\xEF\xBB\xBF\"Level\",\"Name\"\r\n";
    auto add = [&](int64_t level, const std::string& text) {
        rows.push_back({TExportCell::Integer(level), TExportCell::Text(text)});
        expected += std::to_string(level) + "," + CsvQuote(text) + "\r\n";
    };
    for (int i = 0; i < 60'000; ++i) {
        add(i, "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'w'));
        if (i % 20'000 == 7'000)
            add(-i, std::string(3'000'000 + static_cast<size_t>(i), 'p'));
        if (i % 20'000 == 14'000)
            add(-i, std::string(2'000'000, 'q') + "\"");
    }
    const std::string path = fFolder.WriteFile("long.csv", "");
    test::TListRowSource source({{"Level", 8}, {"Name", 36}}, std::move(rows));
    WriteCsvExport(path, source, nullptr);
    EXPECT_TRUE(test::ReadFileBytes(path) == expected);
}

} // namespace
} // namespace bh
