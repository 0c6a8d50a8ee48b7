/*
 * Three text readers are checked here without files: one finds an attribute in an XML tag, one
 * takes the switch and the path from a redirection file, and one reads integer settings. Each test
 * runs through a table and prints the input that failed.
 */
#include "storage/iis_redirection.h"
#include "storage/ini_settings.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(IisRedirectionTest, TagAttributes) {
    struct Case {
        const char* Tag;
        const char* Name;
        bool Found;
        const char* Value;
    };
    // The tag is passed without its closing ">", and the name is matched as a whole word in any
    // case. When a quote is never closed the search goes on behind it, which is how the "second"
    // row finds its value.
    const Case cases[] = {
        {"<a path=\"C:\\x\"", "path", true, "C:\\x"},
        {"<a PATH = 'C:\\y' ", "path", true, "C:\\y"},         // single quotes, blanks around "="
        {"<a\tpath\n=\r\"z\"", "PATH", true, "z"},             // any white space, any case
        {"<a xpath=\"no\" path=\"yes\"", "path", true, "yes"}, // "xpath" is not "path"
        {"<a pathname=\"no\"", "path", false, ""},
        {"<a path \"no\"", "path", false, ""},                    // no "="
        {"<a path=no", "path", false, ""},                        // no quote
        {"<a path=\"open", "path", false, ""},                    // no closing quote
        {"<a path=\"open path='second'", "path", true, "second"}, // the first has no closing quote
        {"path=\"at start\"", "path", true, "at start"},
        {"<path=\"after <\"", "path", true, "after <"},
        // Decoded once: "&amp;quot;" is the text "&quot;", not a double quote.
        {"<a path=\"a&amp;quot;b &QUOT; c&amp;d\"", "path", true, "a&quot;b \" c&d"},
    };
    for (const Case& c : cases) {
        // Starts with old content, so the rows that find nothing also prove that the value is
        // emptied.
        std::string value = "stale";
        EXPECT_EQ(ReadXmlTagAttribute(c.Tag, c.Name, value), c.Found) << c.Tag;
        EXPECT_EQ(value, c.Value) << c.Tag;
    }
}

TEST(IisRedirectionTest, RedirectionFiles) {
    struct Case {
        const char* Text;
        bool Result;
        bool Enabled;
        const char* Path;
    };
    // Only "true" and "1" switch redirection on, with blanks and case ignored; "yes" does not,
    // unlike in ReadIisBooleanText. A disabled redirection succeeds with an empty path, even if
    // the file gives one. An enabled one without a path, a tag cut off before its end or an
    // unclosed comment is a failure.
    const Case cases[] = {
        {"<configuration><configurationRedirection enabled=\"true\" path=\"D:\\shared\" /></configuration>",
         true, true, "D:\\shared"},
        {"<configuration></configuration>", true, false, ""},
        {"", true, false, ""},
        // The enabled tag inside a comment does not count; the active one is disabled.
        {"<!-- <configurationRedirection enabled=\"true\" path=\"X:\\c\" /> -->"
         "<configurationRedirection enabled=\"false\" path=\"Y:\\d\" />",
         true, false, ""},
        {"<configurationRedirection enabled=\"1\" path='E:\\one' />", true, true, "E:\\one"},
        {"<configurationRedirection enabled=\"yes\" path=\"E:\\yes\" />", true, false, ""},
        {"<configurationRedirection enabled=\" TRUE \" path=\"E:\\t\" />", true, true, "E:\\t"},
        {"<configurationRedirection enabled=\"true\" />", false, true, ""},
        {"<configurationRedirection enabled=\"true\" path=\"E:\\x\"", false, false, ""},
        {"<!-- never closed <configurationRedirection enabled=\"true\" path=\"E:\\x\" />", false, false, ""},
        // A comment removed joins what stood around it.
        {"<configuration<!-- x -->Redirection enabled=\"true\" path=\"F:\\j\" />", true, true, "F:\\j"},
    };
    for (const Case& c : cases) {
        bool enabled = false;
        std::string path;
        EXPECT_EQ(ParseRedirectionConfig(c.Text, enabled, path), c.Result) << c.Text;
        // The outputs are compared only after success, so nothing is promised about them when the
        // parse fails.
        if (c.Result) {
            EXPECT_EQ(enabled, c.Enabled) << c.Text;
            EXPECT_EQ(path, c.Path) << c.Text;
        }
    }
}

TEST(IisRedirectionTest, IntegerTexts) {
    // A refused text and a parsed zero would both fail this check, so zero has its own checks
    // below. "$1F" and "0x10" are hexadecimal, 31 and 16.
    for (const char* text : {"1", "-1", "+7", "$1F", "0x10", "2147483647", "-2147483648"})
        EXPECT_TRUE(ParseIntegerSetting(text).value_or(0) != 0) << text;
    // The lowest value has no positive counterpart in 32 bits, so a reader that stored the digits
    // as a positive number first would lose it.
    EXPECT_EQ(ParseIntegerSetting("-2147483648"), INT32_MIN);
    EXPECT_EQ(ParseIntegerSetting("0"), 0);
    EXPECT_EQ(ParseIntegerSetting("-0"), 0);
    // 2147483648 is one above the largest 32-bit value and must be refused, not wrapped round. A
    // leading blank and a prefix without digits are refused as well.
    for (const char* text : {"", "yes", "1.0", " 1", "0x", "2147483648", "99999999999999999999"})
        EXPECT_FALSE(ParseIntegerSetting(text)) << text;
}

} // namespace
} // namespace bh
