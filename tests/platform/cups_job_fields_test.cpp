// What the program reads of CUPS without a server: the RequestRoot of
// cups-files.conf as cupsd reads it, queue names of URIs, and Unix times.

#include "platform/cups_job_fields.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace bh {
namespace {

TEST(CupsFilesConfTest, TheLastRequestRootLineNamesTheSpoolFolder) {
    struct Case {
        const char* Text;
        std::optional<std::string> Expected;
    };
    // The last line wins, so /a followed by /b gives /b. A keyword with no value gives an empty
    // string, while an absent, commented or merely similar keyword gives nullopt; callers can tell
    // the two apart. An unescaped # ends the value, \# stands for the character itself, and inner
    // blanks stay.
    const Case cases[] = {
        {"", std::nullopt},
        {"# RequestRoot /commented\nUser lp\n", std::nullopt},
        {"RequestRoot /var/spool/cups\n", "/var/spool/cups"},
        {"  requestroot\t/srv/spool  \r\n", "/srv/spool"},
        {"RequestRoot /a\nRequestRoot /b\n", "/b"},
        {"RequestRoot /spool # the big disk\n", "/spool"},
        {"RequestRoot /spool\\#1\n", "/spool#1"},
        {"RequestRoot /with blank/spool", "/with blank/spool"},
        {"RequestRoot\n", ""},
        {"RequestRootX /not/this\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCupsRequestRoot(c.Text), c.Expected) << c.Text;
}

TEST(CupsFilesConfTest, QueueNamesComeFromPrinterAndClassUris) {
    EXPECT_EQ(CupsQueueNameOfUri("ipp://localhost/printers/Office"), "Office");
    EXPECT_EQ(CupsQueueNameOfUri("ipp://host:631/classes/Floor%202"), "Floor 2");
    // An escape cut short is kept as it stands instead of being decoded or dropped.
    EXPECT_EQ(CupsQueueNameOfUri("ipp://localhost/printers/Bad%2"), "Bad%2");
    EXPECT_EQ(CupsQueueNameOfUri("ipp://localhost/jobs/7"), "");
}

TEST(CupsFilesConfTest, UnixSecondsBecomeUtcDateTimes) {
    EXPECT_EQ(UtcDateTimeFromUnixSeconds(0), 0);
    // Zero and negative seconds both give 0, not the epoch's own day number.
    EXPECT_EQ(UtcDateTimeFromUnixSeconds(-5), 0);
    // 1970-01-01 is day 25,569, so 86,400 seconds give 25,570 and half a day adds 0.5.
    EXPECT_DOUBLE_EQ(UtcDateTimeFromUnixSeconds(86'400), 25'570.0);
    EXPECT_DOUBLE_EQ(UtcDateTimeFromUnixSeconds(43'200), 25'569.5);
    // The first second of the year 10000, just past the range, gives 0 as well.
    EXPECT_EQ(UtcDateTimeFromUnixSeconds(253'402'300'800), 0);
}

} // namespace
} // namespace bh
