/*
 * Checks the reading of JSON settings in its stages: blanking comments, parsing one or two
 * objects, taking a member as text or boolean, and loading a file from disk. The parser itself is
 * strict, so commented JSON has to pass through StripJsonComments first. Refused input gives an
 * empty optional, and the member readers accept that and answer with an empty text, so a caller
 * can chain the calls without checks between them.
 */
#include "storage/json_comments.h"
#include "storage/json_settings.h"
#include "storage/storage_test_support.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(StripJsonCommentsTest, CommentsBecomeBlanksOutsideStrings) {
    struct TCase {
        std::string Text, Expected;
    };
    // A comment turns into as many blanks as it had characters and keeps its line breaks: " //
    // note" becomes eight blanks. A trailing comma is removed outright, even with a comment
    // between it and the bracket. A comment or string left open empties the result.
    for (const TCase& c : {
             TCase{R"({"a": "x//y"} // note)", R"({"a": "x//y"}        )"},
             TCase{"{\"a\": 1 /* one\ntwo */}", "{\"a\": 1       \n      }"},
             TCase{R"({"a": "/* not */"})", R"({"a": "/* not */"})"},
             TCase{R"({"a": "q\"//"} //x)", R"({"a": "q\"//"}    )"},
             TCase{"[1, 2, ]", "[1, 2 ]"},
             TCase{"{\"a\": 1,\n}", "{\"a\": 1\n}"},
             TCase{"{\"a\": [1,/*c*/],}", "{\"a\": [1     ]}"},
             TCase{R"({"a": ",]"})", R"({"a": ",]"})"},
             TCase{"{\"a\": 1 /* open", ""},
             TCase{"{\"a\": \"open", ""},
             TCase{"", ""},
         })
        EXPECT_EQ(StripJsonComments(c.Text), c.Expected) << c.Text;
}

TEST(ParseJsonObjectsTest, AcceptsOnlyTheAllowedSequenceOfObjects) {
    using enum TJsonObjectCount;
    // Braces and escaped quotes inside strings must not be taken for the end of the object.
    auto one = ParseJsonObjects(" {\"a\": \"{not a brace}\", \"b\": \"\\\"}\"} \r\n", One);
    ASSERT_TRUE(one);
    EXPECT_EQ(ReadJsonString(one, "a"), "{not a brace}");
    EXPECT_EQ(ReadJsonString(one, "b"), "\"}");

    // Whether a quote ends the string depends on the backslashes before it: two are one escaped
    // backslash and the string ends, three also escape the quote.
    auto backslashes = ParseJsonObjects(R"({"a": "x\\", "b": "\\\"}", "c": "}\\\\"} )", One);
    ASSERT_TRUE(backslashes);
    EXPECT_EQ(ReadJsonString(backslashes, "a"), "x\\");
    EXPECT_EQ(ReadJsonString(backslashes, "b"), "\\\"}");
    EXPECT_EQ(ReadJsonString(backslashes, "c"), "}\\\\");

    const std::string two = R"({"header": 1} {"download_location": "/srv/t"})";
    EXPECT_FALSE(ParseJsonObjects(two, One));
    auto second = ParseJsonObjects(two, OneOrTwo);
    ASSERT_TRUE(second);
    EXPECT_EQ(ReadJsonString(second, "download_location"), "/srv/t");
    // With two objects the last one is the result; members of the first cannot be reached through
    // it.
    EXPECT_EQ(ReadJsonString(second, "header"), "");

    // Among these are a third object, an array at the top, a trailing comma and a comment, so the
    // parser makes no allowance for commented JSON.
    for (const char* bad : {"", "  ", R"({"a": 1} x)", R"({"a": 1}{"b": 2}{"c": 3})", "[1]", R"({"a": 1)",
                            R"({"a": 1,})", R"({"a": 1 // c
})",
                            "{\"a\" 1}", "x{\"a\": 1}"})
        EXPECT_FALSE(ParseJsonObjects(bad, OneOrTwo)) << bad;
}

TEST(ParseJsonObjectsTest, NestingBeyondTheLimitIsRefused) {
    // The object is the first level and each array adds one, so a depth of 3 gives {"a":[[0]]}.
    auto nested = [](int depth) {
        std::string text = "{\"a\":";
        for (int i = 1; i < depth; ++i)
            text += "[";
        text += "0";
        for (int i = 1; i < depth; ++i)
            text += "]";
        return text + "}";
    };
    EXPECT_TRUE(ParseJsonObjects(nested(kMaximumJsonDepth), TJsonObjectCount::One));
    EXPECT_FALSE(ParseJsonObjects(nested(kMaximumJsonDepth + 1), TJsonObjectCount::One));
    // Deep enough that a parser recursing without a limit could run out of stack.
    EXPECT_FALSE(ParseJsonObjects(nested(100000), TJsonObjectCount::One));
}

TEST(ReadJsonStringTest, GivesTheTextOfEveryScalar) {
    auto object = ParseJsonObjects(
        R"({"s": "t\u00e9xt", "i": 12, "f": 1.5, "t": true, "F": false, "n": null, "o": {}, "a": [1]})",
        TJsonObjectCount::One);
    ASSERT_TRUE(object);
    EXPECT_EQ(ReadJsonString(object, "s"), "t\xC3\xA9xt");
    EXPECT_EQ(ReadJsonString(object, "i"), "12");
    EXPECT_EQ(ReadJsonString(object, "f"), "1.5");
    EXPECT_EQ(ReadJsonString(object, "t"), "true");
    EXPECT_EQ(ReadJsonString(object, "n"), "null");
    EXPECT_EQ(ReadJsonString(object, "o"), "");
    EXPECT_EQ(ReadJsonString(object, "a"), "");
    EXPECT_EQ(ReadJsonString(object, "S"), "") << "member names are exact";
    EXPECT_EQ(ReadJsonString(std::nullopt, "s"), "");
    EXPECT_TRUE(ReadJsonBoolean(object, "t"));
    EXPECT_FALSE(ReadJsonBoolean(object, "F"));
    // A number is not a boolean, not even one other than zero, but the string "TRUE" on the next
    // line counts as true.
    EXPECT_FALSE(ReadJsonBoolean(object, "i"));
    EXPECT_TRUE(ReadJsonBoolean(ParseJsonObjects(R"({"m": "TRUE"})", TJsonObjectCount::One), "m"));
}

TEST(ReadJsonObjectFileTest, ReadsTheFilesOtherProgramsWrite) {
    test::TempFolder folder;
    using enum TJsonObjectCount;
    // Writes the bytes to a file and reads them back, allowing a single object unless the case
    // says otherwise.
    auto read = [&](const std::string& name, const std::string& bytes, TJsonObjectCount count = One) {
        return ReadJsonObjectFile(folder.WriteFile(name, bytes), count, {});
    };
    EXPECT_EQ(ReadJsonString(read("bom.json", "\xEF\xBB\xBF{\"cacheRoot\": \"/data/cache\"}"), "cacheRoot"),
              "/data/cache");
    EXPECT_EQ(ReadJsonString(read("braces.json", R"({"p": "a{b}c", "q": "}"})"), "p"), "a{b}c");
    EXPECT_EQ(
        ReadJsonString(
            read("core.conf", "{\"file\": 1,\n \"format\": 1}\n{\"download_location\": \"/t\"}", OneOrTwo),
            "download_location"),
        "/t");
    EXPECT_FALSE(read("two.json", R"({"a": 1}{"b": 2})"));
    EXPECT_FALSE(read("garbage.json", "{\"a\": 1}\nnot json"));
    EXPECT_FALSE(read("comments.json", "{\"a\": 1 // comment\n}"));
    EXPECT_FALSE(read("commas.json", "{\"a\": [1, 2,],}"));
    EXPECT_FALSE(read("empty.json", ""));
    // Commented JSON reads once its comments and trailing commas are gone.
    EXPECT_EQ(
        ReadJsonString(ParseJsonObjects(StripJsonComments("{\"a\": \"x\", // c\n /* d */ }"), One), "a"),
        "x");
    // Bytes that are not UTF-8 are read with replacement characters.
    EXPECT_EQ(ReadJsonString(read("latin1.json", "{\"a\": \"caf\xE9\"}"), "a"), "caf\xEF\xBF\xBD");

    EXPECT_FALSE(ReadJsonObjectFile(folder / "missing.json", One, {}));
    EXPECT_FALSE(ReadJsonObjectFile(folder.WriteFile("c.json", "{}"), One, [] { return true; }));
    // Reads the file that the cancelled call above left in place, so the refusal there came from
    // the callback and not from the content.
    EXPECT_TRUE(ReadJsonObjectFile(folder / "c.json", One, [] { return false; }));
    EXPECT_FALSE(ReadJsonObjectFile("relative.json", One, {}));
}

TEST(ReadJsonObjectFileTest, RefusesLinksOversizedFilesAndFifos) {
    test::TempFolder folder;
    std::string real = folder.WriteFile("real.json", R"({"a": "b"})");
    test::MakeSymlink(real, folder / "link.json");
    EXPECT_TRUE(ReadJsonObjectFile(real, TJsonObjectCount::One, {}));
    EXPECT_FALSE(ReadJsonObjectFile(folder / "link.json", TJsonObjectCount::One, {}));
    // The file at the end of this path is a real one; the link sits in a folder on the way, and
    // that is enough to refuse it.
    test::MakeSymlink(folder.Path(), folder / "linked-folder");
    EXPECT_FALSE(ReadJsonObjectFile(folder / "linked-folder/real.json", TJsonObjectCount::One, {}));

    // Blanks after the object keep the parse short; the size is what counts.
    std::string big = "{\"a\": 1}" + std::string(4 * 1024 * 1024 - 8, ' ');
    ASSERT_EQ(big.size(), 4u * 1024 * 1024);
    EXPECT_TRUE(ReadJsonObjectFile(folder.WriteFile("limit.json", big), TJsonObjectCount::One, {}));
    EXPECT_FALSE(ReadJsonObjectFile(folder.WriteFile("over.json", big + " "), TJsonObjectCount::One, {}));

    // A FIFO blocks whoever opens it for reading: it is never opened.
    test::MakeFifo(folder / "fifo.json");
    EXPECT_FALSE(ReadJsonObjectFile(folder / "fifo.json", TJsonObjectCount::One, {}));
}

} // namespace
} // namespace bh
