/*
 * Checks how strftime-style formats are shortened and applied.
 */
#include "platform/locale_format.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(LocaleFormat, ShortTimeDropsTheSeconds) {
    // "%T" and "%r" contain no "%S" to cut, so they have to be replaced by their longer forms
    // without seconds.
    const struct {
        const char* TimeFormat;
        const char* Short;
    } cases[] = {
        {"%H:%M:%S", "%H:%M"},       {"%T", "%H:%M"},    {"%r", "%I:%M %p"}, {"%H.%M.%S", "%H.%M"},
        {"%I:%M:%S %p", "%I:%M %p"}, {"%H:%M", "%H:%M"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortTimeFormatOf(c.TimeFormat), c.Short) << c.TimeFormat;
}

TEST(LocaleFormat, CLocaleFormats) {
    TFormatSettings c = ReadFormatSettings("C");
    EXPECT_EQ(c.ShortDateFormat, "%m/%d/%y");
    EXPECT_EQ(c.ShortTimeFormat, "%H:%M");
    TSystemTime t{2024, 2, 29, 7, 5, 9, 0};
    EXPECT_EQ(FormatSystemTime(c.ShortDateFormat + " " + c.ShortTimeFormat, t), "02/29/24 07:05");
    // The fields above give no weekday, so "Thu" has to be worked out from the date.
    EXPECT_EQ(FormatSystemTime("%a %d.%m.%Y", t), "Thu 29.02.2024");
}

} // namespace
} // namespace bh
