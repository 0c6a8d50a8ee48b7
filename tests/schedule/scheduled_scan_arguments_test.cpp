// The scheduled run's command line: options in any order and case, the
// checks in their order with their messages, and the defaults.

#include "schedule/schedule_test_support.h"
#include "schedule/schedule_text.h"
#include "schedule/scheduled_scan_arguments.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Feeds option lists to the parser of the scheduled run's command line and checks the values or
// the message that come back. The tests build on one complete list and put their extras at its
// end, so a repeated option is read after the valid one. One helper expects success and returns
// the parsed values, the other expects a refusal and returns its message. A separate test without
// the fixture covers the Base64 and GUID text functions that names and identifiers use.
class ScheduledScanArgumentsTest : public test::ScheduleTest {
protected:
    // The closing slash of the path and the quotes round the output directory are part of the
    // input: the tests expect the parser to strip both.
    std::vector<std::string> Valid() const {
        return {"--schedule-id",
                "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
                "--path",
                fHome.Path() + "/",
                "--output-directory",
                "\"" + fHome.Path() + "/out\""};
    }
    // A list that is accepted fails here already, before the caller compares the message.
    std::string ErrorOf(std::vector<std::string> items) {
        TScheduledScanArguments arguments;
        std::string error;
        EXPECT_FALSE(TryParseScheduledScanArguments(items, arguments, error));
        return error;
    }
    // The required options come from the valid list, so a test names just what it varies. The
    // error text is printed when the parser refuses a list that should pass.
    TScheduledScanArguments Parse(std::vector<std::string> extra) {
        std::vector<std::string> items = Valid();
        items.insert(items.end(), extra.begin(), extra.end());
        TScheduledScanArguments arguments;
        std::string error;
        EXPECT_TRUE(TryParseScheduledScanArguments(items, arguments, error)) << error;
        return arguments;
    }
    // For lists that should be refused. As the required options are all there, the message must
    // come from the extras.
    std::vector<std::string> ValidWith(std::vector<std::string> extra) const {
        std::vector<std::string> items = Valid();
        items.insert(items.end(), extra.begin(), extra.end());
        return items;
    }
};

TEST_F(ScheduledScanArgumentsTest, RecognisesTheScheduledMode) {
    EXPECT_FALSE(IsScheduledScanCommandLine({}));
    EXPECT_FALSE(IsScheduledScanCommandLine({"/data"}));
    // The mode counts only as the first item. Here the same word is the value of --path.
    EXPECT_FALSE(IsScheduledScanCommandLine({"--path", "--scheduled-scan"}));
    EXPECT_TRUE(IsScheduledScanCommandLine({"--scheduled-scan"}));
    EXPECT_TRUE(IsScheduledScanCommandLine({"--SCHEDULED-SCAN", "--path", "/"}));
}

TEST_F(ScheduledScanArgumentsTest, ReadsOptionsWithTheirDefaults) {
    TScheduledScanArguments a = Parse({});
    EXPECT_EQ(a.ScheduleId, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(a.ScanPath, fHome.Path());
    EXPECT_EQ(a.OutputDirectory, fHome.Path() + "/out");
    EXPECT_EQ(a.Name, "Scheduled scan of " + fHome.Path());
    EXPECT_EQ(a.KeepLast, 12);
    EXPECT_FALSE(a.SaveOverviewReport);
    EXPECT_EQ(a.ReportDataKind, ssrdNone);
    EXPECT_EQ(a.ReportDataFormat, ssrfXlsx);

    // Option names match in any case and the last value wins: 5, then 6, gives 6. The 50 for
    // --keep-last-reports must not reach KeepLast.
    a = Parse({"--Keep-Last", "5", "--save-overview-report", "1", "--report-data-format", "1",
               "--keep-last-reports", "50", "--keep-last", "6"});
    EXPECT_EQ(a.KeepLast, 6);
    EXPECT_TRUE(a.SaveOverviewReport);
    EXPECT_EQ(a.ReportDataFormat, ssrfCsv);
    // A data report rules out the overview report, even when the overview is asked for later in
    // the list.
    EXPECT_FALSE(Parse({"--report-data-kind", "3", "--save-overview-report", "1"}).SaveOverviewReport);
    EXPECT_EQ(Parse({"--report-data-kind", "3"}).ReportDataKind, ssrdNewestFiles);

    // A valid Base64 name wins whatever the order; a schedule id need not be a GUID here.
    const std::string encoded = EncodeBase64Utf8("Fotos \"täglich\"");
    EXPECT_EQ(Parse({"--name-base64", encoded, "--name", "plain"}).Name, "Fotos \"täglich\"");
    EXPECT_EQ(Parse({"--name", "plain", "--name-base64", encoded}).Name, "Fotos \"täglich\"");
    EXPECT_EQ(Parse({"--name", "plain"}).Name, "plain");
    EXPECT_EQ(Parse({"--schedule-id", "x"}).ScheduleId, "x");
}

TEST_F(ScheduledScanArgumentsTest, RefusesWithTheFirstFaultsMessage) {
    const std::string keepLast = "The --keep-last value must be between 1 and 1000.";
    // Items are checked from left to right, so a bad --keep-last is reported before the unknown
    // --bogus behind it. Only then are the identifier, the scan path and the output directory
    // looked for, in that order, and last the form of the paths. A path of two quotes is empty
    // once stripped, so it counts as missing. A number must fill the whole value: 5x is refused
    // like x.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "The scheduled scan identifier is missing."},
        {ValidWith({"--keep-last"}), "Unknown or incomplete command-line option: --keep-last"},
        {ValidWith({"--keep-last", "0"}), keepLast},
        {ValidWith({"--keep-last", "1001"}), keepLast},
        {ValidWith({"--keep-last", "x"}), keepLast},
        {ValidWith({"--keep-last", "5x"}), keepLast},
        {ValidWith({"--keep-last-reports", "0"}),
         "The --keep-last-reports value must be between 1 and 1000."},
        {ValidWith({"--save-overview-report", "2"}), "The --save-overview-report value must be 0 or 1."},
        {ValidWith({"--report-data-kind", "6"}), "The --report-data-kind value is invalid."},
        {ValidWith({"--report-data-format", "-1"}), "The --report-data-format value is invalid."},
        {ValidWith({"--verbose", "1"}), "Unknown or incomplete command-line option: --verbose"},
        {ValidWith({"--keep-last", "0", "--bogus"}), keepLast},
        {ValidWith({"--name-base64", "//79"}),
         "The encoded scheduled scan name is invalid."}, // bytes FF FE FD
        {ValidWith({"--name-base64", "abc"}), "The encoded scheduled scan name is invalid."},
        {{"--path", "/data", "--output-directory", "/out"}, "The scheduled scan identifier is missing."},
        {{"--schedule-id", "x", "--output-directory", "/out"}, "The scan path is missing."},
        {{"--schedule-id", "x", "--path", "\"\""}, "The scan path is missing."},
        {{"--schedule-id", "x", "--path", "/data"}, "The output directory is missing."},
        {{"--schedule-id", "x", "--path", "data", "--output-directory", "/out"},
         "Scheduled scan paths must be fully qualified local paths."},
        {{"--schedule-id", "x", "--path", "/data", "--output-directory", "\\\\server\\share"},
         "Scheduled scan paths must be fully qualified local paths."},
    };
    // Many cases share a message, so the whole list is printed to tell them apart.
    for (const auto& [items, message] : cases)
        EXPECT_EQ(ErrorOf(items), message) << ::testing::PrintToString(items);
}

TEST(ScheduleText, Base64AndGuids) {
    // Lengths of zero to four bytes go through each padding: one byte left over needs two equals
    // signs, two need one, none needs none.
    for (const std::string text : {"", "f", "fo", "foo", "foob", "Ünïcode \"quoted\" \\ %$"}) {
        std::string decoded;
        ASSERT_TRUE(TryDecodeBase64Utf8(EncodeBase64Utf8(text), decoded)) << text;
        EXPECT_EQ(decoded, text);
    }
    // The first three bytes give Zm9v; the b left over gives Yg and two equals signs.
    EXPECT_EQ(EncodeBase64Utf8("foob"), "Zm9vYg==");
    EXPECT_EQ(EncodeBase64Utf8("fooba"), "Zm9vYmE=");
    // Starts filled, so that the first refusal shows that the output is cleared and not left as it
    // was.
    std::string value = "stale";
    // In order: a length that is no multiple of four, a space inside, padding in the middle, a
    // character after the padding, and bytes that are not UTF-8.
    for (const std::string bad : {"Zm9vYg=", "Zm9v Yg==", "Zm=vYg==", "Zm9vYg=a", "//79"}) {
        EXPECT_FALSE(TryDecodeBase64Utf8(bad, value)) << bad;
        EXPECT_EQ(value, "");
    }
    EXPECT_TRUE(IsGuidText("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
    // No braces, a last group one digit short, no closing brace, a plus for a hyphen, and empty
    // text.
    for (const std::string bad :
         {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}",
          "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "{0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9}", ""})
        EXPECT_FALSE(IsGuidText(bad)) << bad;
    TGUID guid;
    ASSERT_TRUE(TryParseGuidText("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", guid));
    EXPECT_EQ(GuidToString(guid), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_TRUE(IsGuidText(CreateGuidText()));
}

} // namespace
} // namespace bh
