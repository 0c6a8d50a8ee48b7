/*
 * Runs the ZIP packing functions against real files in temporary folders and checks the archives
 * mostly with outside readers, Python's zipfile and unzip, so python3 and unzip must be installed.
 * A test builds a tree below fTemp, packs it through Zip or ZipFiles, and reads the archive back
 * with ReadWithPython, whose result is sorted by name so that tests can index it. Progress lines
 * are both checked and used as triggers: a hook on them cancels a run or changes a file at a known
 * moment. Tests of failing runs also compare folder contents, so that a half-written or temporary
 * file shows.
 */
#include "fileops/zip_entry_header.h"
#include "fileops/zip_files.h"
#include "foundation/size_format.h"
#include "platform/exceptions.h"
#include "platform/file_attributes.h"
#include "platform/file_system.h"
#include "support/diagnostic_log_reading.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/watched_progress.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

// What Python's zipfile reads from an archive, one entry per line.
constexpr const char* kPythonLister = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit("bad entry " + bad)
    for i in z.infolist():
        print("\t".join([i.filename.encode("utf-8").hex(), str(i.file_size), str(i.compress_type),
                         str(i.flag_bits & 0x800), str(i.external_attr), "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time,
                         z.read(i).hex() if i.file_size < 65536 else ""]))
)";

// One line of the lister's output after decoding. The field order matters, because ReadWithPython
// fills the struct by position.
struct ZipEntry {
    std::string Name;
    uint64_t Size = 0;
    int Method = 0;
    // Bit 0x800 of the entry's flags, by which the ZIP format marks a name as UTF-8. The lister
    // prints the masked value, so the text is "0" or "2048" and a comparison with "0" is enough.
    bool Utf8Flag = false;
    uint32_t Attributes = 0;
    std::string Time;
    // Stays empty for entries of 65536 bytes or more, since the lister leaves their data out.
    // Tests that compare contents need smaller files.
    std::string Content;
};

// Names and contents travel as hex so that a tab, a line break or a non-ASCII byte in them cannot
// disturb the tab-separated lines. "6869" becomes "hi", and an odd last digit is ignored.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Keeps empty parts, also at the end: "a\t" gives {"a", ""}. The lister's last field is empty for
// an empty file, and its line must still count seven fields.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The entries as Python reads them (after checking every CRC), by name.
std::vector<ZipEntry> ReadWithPython(const std::string& archive) {
    // With -c, Python puts the arguments after the script into sys.argv from index 1, which is
    // where the lister looks for the archive.
    test::ToolResult listed = test::RunTool({"python3", "-c", kPythonLister, archive});
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // need a void function.
    EXPECT_EQ(listed.ExitCode, 0) << listed.Output;
    std::vector<ZipEntry> entries;
    for (const std::string& line : Split(listed.Output, '\n')) {
        std::vector<std::string> f = Split(line, '\t');
        // The output ends with a line break, so the last part is an empty line with one field. It
        // is skipped here, before the indexing below could run past its end.
        if (f.size() != 7)
            continue;
        entries.push_back({FromHex(f[0]), std::stoull(f[1]), std::stoi(f[2]), f[3] != "0",
                           static_cast<uint32_t>(std::stoul(f[4])), f[5], FromHex(f[6])});
    }
    // Names compare byte by byte: ".hidden" comes before "a.txt", and a name starting with a
    // non-ASCII letter comes after those starting with ASCII ones. The expected lists and the
    // indexes in the tests follow this order.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.Name < b.Name; });
    return entries;
}

Paths Names(const std::vector<ZipEntry>& entries) {
    Paths names;
    for (const ZipEntry& e : entries)
        names.push_back(e.Name);
    return names;
}

// Every name in a folder, so that a left-over temporary file shows.
Paths FolderListing(const std::string& folder) {
    Paths names;
    // With an error code the iterator does not throw for a folder that cannot be opened, so a
    // missing folder gives the same empty list as an empty one.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ZipFilesTest : public ::testing::Test {
protected:
    test::TempFolder fLogFolder;
    // Built from fLogFolder's path, so it must stay declared after that member. Members are
    // destroyed in reverse order, so the folder also outlives it.
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogFolder.Path()};
    test::TempFolder fTemp;
    std::shared_ptr<test::WatchedProgress> fProgress = std::make_shared<test::WatchedProgress>();

    std::string Log() const { return test::DiagnosticLogText(); }
    // Looks for the message followed directly by its path, anywhere in the log, so a test ties a
    // message to one particular file.
    bool Logged(const std::string& what, const std::string& path) const {
        return Log().find("[ZipFiles] " + what + " Path=\"" + path + "\"") != std::string::npos;
    }

    // Every call within a test shares fProgress. Without onError, a file that cannot be opened
    // ends the run with an EInOutError; with it, the callback's result decides whether the run
    // goes on.
    int32_t Zip(const std::string& archive, const std::string& root, const Paths& files,
                const TFileErrorFunc& onError = {}) {
        return ZipFiles(archive, root, files, fProgress, onError);
    }
};

void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2021 is stored as 121 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime find out whether daylight saving applies on that date, so the wall-clock time is
    // kept in whatever time zone the test runs.
    tm.tm_isdst = -1;
    timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST_F(ZipFilesTest, PacksFoldersAndFilesIntoAnArchiveThatUnzipAndPythonAccept) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i % 7) + " of a compressible text\n";
    std::string binary;
    // Yields byte values from 0 to 250, for example 138 for i = 1, so the file holds NUL bytes and
    // bytes above 127, which text handling would damage.
    for (int i = 0; i < 3000; ++i)
        binary.push_back(static_cast<char>(i * 7919 % 251));
    std::string a = fTemp.WriteFile("docs/a.txt", text);
    fTemp.WriteFile("docs/sub/b.bin", binary);
    fTemp.WriteFile("docs/Ünïcødé ñame – 名前.txt", "non-ASCII name");
    fTemp.WriteFile("docs/.hidden", "");
    // Has no entry of its own in the result: the run reports five files, and the name list below
    // does not contain this folder.
    fTemp.MakeFolder("docs/empty folder");
    fTemp.WriteFile("top.txt", "top");
    // The second is even because ZIP's basic time field counts in steps of two seconds. An odd
    // second could not be read back exactly.
    SetLocalTime(a, 2021, 3, 4, 5, 6, 8);
    // Neither out nor out/new exists yet, so the run has to create the parent folders too.
    std::string archive = fTemp / "out/new/archive.zip";

    ASSERT_EQ(Zip(archive, fTemp.Path(), {fTemp / "docs", fTemp / "top.txt"}), 5);

    test::ToolResult tested = test::RunTool({"unzip", "-t", archive});
    EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
    EXPECT_NE(tested.Output.find("No errors detected"), std::string::npos) << tested.Output;
    auto entries = ReadWithPython(archive);
    ASSERT_EQ(Names(entries), (Paths{"docs/.hidden", "docs/a.txt", "docs/sub/b.bin",
                                     "docs/Ünïcødé ñame – 名前.txt", "top.txt"}));
    for (const ZipEntry& e : entries)
        EXPECT_EQ(e.Method, 8) << e.Name; // deflate
    // The index relies on the sorted order, where ".hidden" is first. Its leading dot is what
    // turns into the hidden attribute.
    EXPECT_EQ(entries[0].Attributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(entries[1].Content, text);
    EXPECT_EQ(entries[1].Attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(entries[1].Time, "2021-03-04 05:06:08");
    EXPECT_EQ(entries[2].Content, binary);
    EXPECT_EQ(entries[3].Content, "non-ASCII name");
    EXPECT_TRUE(entries[3].Utf8Flag);

    int64_t compressed = 0, uncompressed = 0;
    int32_t count = 0;
    ASSERT_TRUE(GetZipArchiveTotals(archive, compressed, uncompressed, count));
    EXPECT_EQ(count, 5);
    // The 14 and 3 are the lengths of "non-ASCII name" and "top"; the hidden file is empty and
    // adds nothing.
    EXPECT_EQ(uncompressed, static_cast<int64_t>(text.size() + binary.size() + 14 + 3));
    EXPECT_LT(compressed, uncompressed);

    EXPECT_TRUE(fProgress->Saw("1:Creating zip file"));
    EXPECT_TRUE(fProgress->Saw("1:Retrieving the list of files and folders.."));
    EXPECT_TRUE(fProgress->Saw("1:Zipping files and folders."));
    EXPECT_TRUE(fProgress->Saw("2:Zipping file"));
    EXPECT_TRUE(fProgress->Saw("3:" + a));
    EXPECT_TRUE(fProgress->Saw("2:Zipping file (" + FormatByteSize(static_cast<int64_t>(text.size())) + ")"));
    EXPECT_EQ(fProgress->GetTotal(), 5u);
    EXPECT_EQ(FolderListing(fTemp / "out/new"), (Paths{"archive.zip"}));
}

TEST_F(ZipFilesTest, EntriesAreNamedBelowTheFolderHoldingTheWholeSelection) {
    struct Case {
        std::string Root;
        Paths Selection;
        std::string Base;
    };
    // The base is found by whole path components: "/a/bc/f" and "/a/b/g" share "/a", although
    // their first four characters are equal too. An empty root falls back on the selection, and
    // doubled or trailing slashes in the root drop out.
    const Case cases[] = {
        {"/w", {"/w/a.txt", "/w/sub"}, "/w"},
        {"/", {"/w/a.txt"}, "/"},
        {"", {"/w/a.txt"}, "/w"},
        // The first item's folder is no prefix of the others'.
        {"/w/one", {"/w/one/f", "/w/two/deeper"}, "/w"},
        {"", {"/a/bc/f", "/a/b/g"}, "/a"},
        {"/w//x/", {"/w/x/f"}, "/w/x"},
        {"", {"/top"}, "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetZipBaseFolder(c.Root, c.Selection), c.Base) << c.Root << " " << c.Selection.front();
    EXPECT_EQ(MakeZipEntryName("/w/sub/b.txt", "/w"), "sub/b.txt");
    EXPECT_EQ(MakeZipEntryName("/w/a.txt", "/"), "w/a.txt");
    // "/w" is a prefix of "/wx" as text but not as a folder, so just the leading slash is removed.
    // Cutting by length would give "x/a.txt".
    EXPECT_EQ(MakeZipEntryName("/wx/a.txt", "/w"), "wx/a.txt");

    // On real folders: the window passes the first item's folder.
    fTemp.WriteFile("x/one/f1", "1");
    fTemp.WriteFile("x/two/deeper/f2", "2");
    std::string archive = fTemp / "spanning.zip";
    // The root x/one does not contain x/two, so the base moves up to x. That is why the names keep
    // "one/" and "two/".
    ASSERT_EQ(Zip(archive, fTemp / "x/one", {fTemp / "x/one/f1", fTemp / "x/two/deeper"}), 2);
    EXPECT_EQ(Names(ReadWithPython(archive)), (Paths{"one/f1", "two/deeper/f2"}));
}

TEST_F(ZipFilesTest, SymbolicLinksAreNeverFollowed) {
    fTemp.WriteFile("outside/secret.txt", "secret");
    fTemp.WriteFile("src/real.txt", "real");
    ASSERT_EQ(::symlink((fTemp / "outside").c_str(), (fTemp / "src/link_dir").c_str()), 0);
    // A relative target is resolved from the folder holding the link, hence "../" here and none
    // for the links at the top level.
    ASSERT_EQ(::symlink("../outside/secret.txt", (fTemp / "src/link_file").c_str()), 0);
    ASSERT_EQ(::symlink("outside/secret.txt", (fTemp / "top_link").c_str()), 0);
    ASSERT_EQ(::symlink("outside", (fTemp / "dir_link").c_str()), 0);
    std::string archive = fTemp / "out.zip";

    // Covers links found while walking a folder and links selected directly, to files as well as
    // to folders. They are skipped without an error, leaving real.txt as the one file counted.
    EXPECT_EQ(Zip(archive, fTemp.Path(), {fTemp / "src", fTemp / "top_link", fTemp / "dir_link"}), 1);
    EXPECT_EQ(Names(ReadWithPython(archive)), (Paths{"src/real.txt"}));
    EXPECT_TRUE(Logged("Skipped reparse-point file.", fTemp / "top_link")) << Log();
    std::string log = Log();
    EXPECT_NE(log.find("Skipped reparse point. Path=\"" + (fTemp / "src/link_dir") + "\""),
              std::string::npos);
    EXPECT_NE(log.find("Skipped reparse-point directory. Path=\"" + (fTemp / "dir_link") + "\""),
              std::string::npos);
}

TEST_F(ZipFilesTest, AnArchiveInsideAPackedFolderKeepsItsEntriesAndIsNotAddedToItself) {
    fTemp.WriteFile("other/x.txt", "x");
    fTemp.WriteFile("src/a.txt", "a");
    std::string archive = fTemp / "src/out.zip";
    // With an empty root the base is the file's own folder, so the entry is called "x.txt" without
    // "other/".
    ASSERT_EQ(Zip(archive, "", {fTemp / "other/x.txt"}), 1);

    // The result counts the files packed by this run, not the entries in the archive: 1 here,
    // although the archive then holds two.
    EXPECT_EQ(Zip(archive, fTemp.Path(), {fTemp / "src"}), 1);
    EXPECT_EQ(Names(ReadWithPython(archive)), (Paths{"src/a.txt", "x.txt"}));
    EXPECT_TRUE(Logged("Skipped the destination archive in its source tree.", archive)) << Log();
    EXPECT_EQ(FolderListing(fTemp / "src"), (Paths{"a.txt", "out.zip"}));

    // Packing the same file again replaces its entry.
    fTemp.WriteFile("src/a.txt", "changed");
    // The root is the same as before, so the file gets the same entry name "src/a.txt". With
    // another root it would be added beside the old entry instead of replacing it.
    EXPECT_EQ(Zip(archive, fTemp.Path(), {fTemp / "src/a.txt"}), 1);
    auto entries = ReadWithPython(archive);
    ASSERT_EQ(Names(entries), (Paths{"src/a.txt", "x.txt"}));
    EXPECT_EQ(entries[0].Content, "changed");
}

// Runs that add nothing, are cancelled or are abandoned leave the archive's
// folder exactly as it was: no new archive, an existing one untouched and
// no temporary file left.
TEST_F(ZipFilesTest, RunsThatAddNothingLeaveTheFolderAsItWas) {
    // Four MiB of pseudo-random bytes, which hardly compress. The unsigned multiplication wraps by
    // definition, so the content is the same in every run, and bits 16 to 23 are taken because the
    // low bits of such a generator repeat quickly.
    std::string big;
    big.resize(4 << 20);
    uint32_t seed = 12345;
    for (char& c : big) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 16);
    }
    // Setup works in a folder of its own, installs a cancelling hook on the progress where needed,
    // and returns the selection. goOn refers to the loop's variable, which onError returns later.
    struct Case {
        const char* Name;
        // Prepares the selection below `folder`; sets the trigger and OnError.
        std::function<Paths(test::TempFolder&, const std::string& folder, test::WatchedProgress&, bool& goOn)>
            Setup;
    };
    // Makes a function that cancels a run when the given progress line appears. The entry text is
    // copied because the hook runs long after cancelOn has returned; the progress may be held by
    // reference because the hook is stored in that same object.
    auto cancelOn = [](const std::string& entry) {
        return [entry](test::WatchedProgress& progress) {
            progress.OnLine = [&progress, entry](uint32_t n, const std::string& text) {
                if (std::to_string(n) + ":" + text == entry)
                    progress.Cancel();
            };
        };
    };
    const Case cases[] = {
        {"only empty folders",
         [](test::TempFolder& t, const std::string& f, test::WatchedProgress&, bool&) {
             return Paths{t.MakeFolder(f + "/e1/e2"), t.MakeFolder(f + "/e3")};
         }},
        {"cancelled while collecting",
         [&](test::TempFolder& t, const std::string& f, test::WatchedProgress& p, bool&) {
             cancelOn("1:Retrieving the list of files and folders..")(p);
             return Paths{t.WriteFile(f + "/src/a.txt", "a")};
         }},
        {"cancelled before the first file",
         [&](test::TempFolder& t, const std::string& f, test::WatchedProgress& p, bool&) {
             cancelOn("1:Zipping files and folders.")(p);
             return Paths{t.WriteFile(f + "/src/a.txt", "a")};
         }},
        {"cancelled while a large file is compressed",
         [&](test::TempFolder& t, const std::string& f, test::WatchedProgress& p, bool&) {
             // The size in this line grows with the data handled, so the run stops about a quarter
             // of the way through big.bin, after a.txt has already been packed.
             cancelOn("2:Zipping file (1.0 MB)")(p);
             return Paths{t.WriteFile(f + "/src/a.txt", "a"), t.WriteFile(f + "/src/big.bin", big)};
         }},
        {"abandoned through OnError",
         [](test::TempFolder& t, const std::string& f, test::WatchedProgress&, bool& goOn) {
             goOn = false;
             // A named pipe stands for a file that cannot be opened. MakeFolder runs first because
             // mkfifo does not create parent folders.
             std::string pipe = t.MakeFolder(f + "/src") + "/pipe";
             EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
             return Paths{t.WriteFile(f + "/src/a.txt", "a"), pipe};
         }},
    };
    for (const Case& c : cases) {
        for (bool existed : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (existed ? ", archive existed" : ", new archive"));
            std::string folder = std::string(c.Name) + (existed ? " existed" : " new");
            std::string archive = fTemp.MakeFolder(folder + "/out") + "/archive.zip";
            std::string before;
            if (existed) {
                // Gives the archive one entry, so that the run under test has something it could
                // damage.
                ASSERT_EQ(Zip(archive, "", {fTemp.WriteFile(folder + "/old.txt", "old")}), 1);
                // For a new archive `before` stays empty, and a missing file also reads as ""
                // below. One comparison therefore covers both variants.
                before = ReadFileBytes(archive).value_or("");
            }
            // A fresh object for each run, so that a hook or a cancellation cannot reach the next
            // one.
            auto progress = std::make_shared<test::WatchedProgress>();
            bool goOn = true;
            Paths selection = c.Setup(fTemp, folder, *progress, goOn);
            int asked = 0;
            auto onError = [&](const std::exception&, const std::string&) {
                ++asked;
                return goOn;
            };
            // Cancelling and giving up through onError both end in a normal return of 0, not in an
            // exception.
            EXPECT_EQ(ZipFiles(archive, "", selection, progress, onError), 0);
            EXPECT_EQ(ReadFileBytes(archive).value_or(""), before);
            EXPECT_EQ(FolderListing(fTemp / folder + "/out"), existed ? Paths{"archive.zip"} : Paths{});
            // goOn is false in the abandoned case alone, where the callback must be asked exactly
            // once; the other cases contain no file that fails to open.
            EXPECT_EQ(asked, goOn ? 0 : 1);
            if (std::string(c.Name).find("large file") != std::string::npos) {
                // The size reached the 1.0 MB that triggered the cancellation but must not get to
                // the full 4.0 MB, which shows that compression stopped inside the file.
                EXPECT_FALSE(progress->Saw("2:Zipping file (4.0 MB)"));
            }
        }
    }
}

TEST_F(ZipFilesTest, AFileThatCannotBeOpenedIsOfferedToOnError) {
    std::string a = fTemp.WriteFile("src/a.txt", "a");
    std::string b = fTemp.WriteFile("src/b.txt", "b");
    std::string pipe = fTemp / "src/pipe";
    // Mode 0600 lets the owner read the pipe, so the expected "Permission denied" is due to its
    // being a pipe. An ordinary blocking open would wait here for a writer and hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string message = "Could not safely open file \"" + pipe + "\": Permission denied";

    std::vector<std::pair<std::string, std::string>> offered;
    auto skip = [&](const std::exception& e, const std::string& path) {
        offered.emplace_back(path, e.what());
        // True means skip this file and go on, so the two regular files are still packed.
        return true;
    };
    std::string archive = fTemp / "skipped.zip";
    EXPECT_EQ(Zip(archive, fTemp.Path(), {fTemp / "src"}, skip), 2);
    EXPECT_EQ(offered, (std::vector<std::pair<std::string, std::string>>{{pipe, message}}));
    EXPECT_EQ(Names(ReadWithPython(archive)), (Paths{"src/a.txt", "src/b.txt"}));

    std::string unasked = fTemp / "unasked.zip";
    try {
        // The same selection without a callback: the error is thrown, and no archive may remain
        // although a.txt could be packed.
        Zip(unasked, fTemp.Path(), {fTemp / "src"});
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), message);
    }
    EXPECT_FALSE(FileExists(unasked));
}

// Files that change after the list was checked fail while the archive is
// written: the archive is written again without them.
TEST_F(ZipFilesTest, AFileThatFailsWhileTheArchiveIsWrittenIsLeftOut) {
    struct Case {
        const char* Name;
        std::function<void(const std::string& a, const std::string& b)> Change;
        // Whether the failure reaches onError. A file that turned into a link is skipped and
        // logged instead, like other links.
        bool Offered;
    };
    const Case cases[] = {
        {"vanished", [](const std::string&, const std::string& b) { ::unlink(b.c_str()); }, true},
        {"became a symbolic link",
         [](const std::string& a, const std::string& b) {
             // symlink fails if the name already exists, so the link is made after the file is
             // really gone.
             if (::unlink(b.c_str()) == 0) {
                 EXPECT_EQ(::symlink(a.c_str(), b.c_str()), 0);
             }
         },
         false},
    };
    for (const Case& c : cases) {
        // When the archive already held the file, its old entry stays.
        for (bool held : {false, true}) {
            std::string folder = std::string(c.Name) + (held ? " held" : " new");
            SCOPED_TRACE(folder);
            std::string a = fTemp.WriteFile(folder + "/a.txt", "a");
            std::string b = fTemp.WriteFile(folder + "/b.txt", "old b");
            std::string archive = fTemp / folder + "/out.zip";
            if (held) {
                // Packs "old b" first and then changes the file on disk. Finding "old b" in the
                // archive at the end shows that a failed replacement did not remove the earlier
                // entry.
                ASSERT_EQ(Zip(archive, "", {b}), 1);
                fTemp.WriteFile(folder + "/b.txt", "new b");
            }
            auto progress = std::make_shared<test::WatchedProgress>();
            // The writer shows the file just before it opens it.
            progress->OnLine = [&](uint32_t n, const std::string& text) {
                if (n == 3 && text == b)
                    c.Change(a, b);
            };
            std::vector<std::string> offered;
            auto onError = [&](const std::exception& e, const std::string& path) {
                offered.push_back(path + ": " + e.what());
                return true;
            };
            // Counts a.txt alone, also when the archive still holds the earlier entry for b.
            EXPECT_EQ(ZipFiles(archive, "", {a, b}, progress, onError), 1);
            auto entries = ReadWithPython(archive);
            if (held) {
                ASSERT_EQ(Names(entries), (Paths{"a.txt", "b.txt"}));
                EXPECT_EQ(entries[1].Content, "old b");
            } else {
                EXPECT_EQ(Names(entries), (Paths{"a.txt"}));
            }
            if (c.Offered) {
                EXPECT_EQ(offered, (Paths{b + ": Could not safely open file \"" + b +
                                          "\": No such file or directory"}));
            } else {
                EXPECT_TRUE(offered.empty() && Logged("Skipped file that became a reparse point.", b))
                    << Log();
            }
            // A vanished b.txt is gone from the folder, while one replaced by a link is still
            // listed under its name. Any further name would be a left-over temporary file.
            Paths left = c.Offered ? Paths{"a.txt", "out.zip"} : Paths{"a.txt", "b.txt", "out.zip"};
            EXPECT_EQ(FolderListing(fTemp / folder), left);
        }
    }
}

TEST_F(ZipFilesTest, AMissingSelectedPathIsAnErrorAndLeavesNoArchive) {
    std::string archive = fTemp / "out.zip";
    std::string missing = fTemp / "missing";
    try {
        // The existing file comes first, so the error has to win even though there is something to
        // pack.
        Zip(archive, "", {fTemp.WriteFile("a.txt", "a"), missing});
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "\"" + missing + "\" is not found");
    }
    EXPECT_FALSE(FileExists(archive));
}

TEST_F(ZipFilesTest, AnArchiveReachedThroughASymbolicLinkIsRefused) {
    std::string target = fTemp.MakeFolder("target");
    ASSERT_EQ(::symlink(target.c_str(), (fTemp / "linked").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere.zip", (fTemp / "link.zip").c_str()), 0);
    std::string file = fTemp.WriteFile("a.txt", "a");
    // One path has a link as its parent folder; the other is itself a link whose target does not
    // exist.
    for (const std::string& archive : {fTemp / "linked/out.zip", fTemp / "link.zip"}) {
        try {
            Zip(archive, "", {file});
            ADD_FAILURE() << "no error for " << archive;
        } catch (const EInOutError& e) {
            // This is the system's text for ELOOP, which Linux also reports when an open that
            // forbids links meets a single one.
            EXPECT_EQ(e.Message(),
                      "Could not reserve ZIP file \"" + archive + "\": Too many levels of symbolic links");
        }
    }
    // Nothing was written through either link: the linked folder is still empty, and the target of
    // link.zip was not created.
    EXPECT_EQ(FolderListing(target), Paths{});
    EXPECT_FALSE(FileExists(fTemp / "elsewhere.zip"));
}

TEST_F(ZipFilesTest, AFileThatAppearsUnderTheNewArchivesNameMeanwhileIsKept) {
    std::string file = fTemp.WriteFile("src/a.txt", "a");
    std::string archive = fTemp / "out/archive.zip";
    fProgress->OnLine = [&](uint32_t n, const std::string& text) {
        // The new archive must not be visible under its final name while it is being written. If
        // it were, this condition would stay false, no file would be planted and the run would end
        // without the expected error.
        if (n == 3 && text == file && !FileExists(archive))
            fTemp.WriteFile("out/archive.zip", "someone else's");
    };
    try {
        Zip(archive, "", {file});
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        // rfind with position 0 tests whether the message starts with this text. The system's
        // reason after the colon is left open.
        EXPECT_EQ(e.Message().rfind("Could not write ZIP file \"" + archive + "\": ", 0), 0u) << e.Message();
    }
    EXPECT_EQ(ReadFileBytes(archive).value_or(""), "someone else's");
    EXPECT_EQ(FolderListing(fTemp / "out"), (Paths{"archive.zip"}));
}

TEST_F(ZipFilesTest, TheEmptyArchiveIsTwentyTwoBytes) {
    std::string archive = fTemp / "new/parents/empty.zip";
    CreateEmptyZipFile(archive);
    // An archive without entries is just the end record: a four-byte signature and 18 zero bytes.
    // The explicit length 4 and the count of 18 make the strings independent of NUL termination.
    EXPECT_EQ(ReadFileBytes(archive).value_or(""), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_TRUE(ReadWithPython(archive).empty());
    // Starting from -1 shows that the function really stores zeros and does not merely leave the
    // variables alone.
    int64_t compressed = -1, uncompressed = -1;
    int32_t count = -1;
    ASSERT_TRUE(GetZipArchiveTotals(archive, compressed, uncompressed, count));
    EXPECT_EQ(compressed, 0);
    EXPECT_EQ(uncompressed, 0);
    EXPECT_EQ(count, 0);

    // Packing into it appends to it.
    EXPECT_EQ(Zip(archive, "", {fTemp.WriteFile("a.txt", "a")}), 1);
    EXPECT_EQ(Names(ReadWithPython(archive)), (Paths{"a.txt"}));
}

TEST_F(ZipFilesTest, TotalsOfWhatIsNoArchiveAreRefused) {
    int64_t compressed = 0, uncompressed = 0;
    int32_t count = 0;
    // A file with other content, a missing file and a folder each give false rather than an
    // exception.
    EXPECT_FALSE(GetZipArchiveTotals(fTemp.WriteFile("text.zip", "not an archive at all"), compressed,
                                     uncompressed, count));
    EXPECT_FALSE(GetZipArchiveTotals(fTemp / "missing.zip", compressed, uncompressed, count));
    EXPECT_FALSE(GetZipArchiveTotals(fTemp.Path(), compressed, uncompressed, count));
}

// A stored Zip64 archive with an entry of 4 GiB + 1 byte, written sparse:
// the entry's 32-bit size fields hold 0xFFFFFFFF, its real sizes are in the
// Zip64 extra field, and the archive's end lies beyond 4 GiB.
class Zip64Writer {
public:
    explicit Zip64Writer(const std::string& path)
        : fFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
    ~Zip64Writer() { ::close(fFd); }

    // Appends the lowest `bytes` bytes, least significant first, as ZIP stores its numbers.
    // Put(0x04034B50, 4) yields 50 4B 03 04, which begins with "PK".
    void Put(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            fBuffer.push_back(static_cast<char>(value >> (8 * i)));
    }
    void PutText(const std::string& text) { fBuffer += text; }
    // Writes what was put at the current offset, then moves on by `gap` bytes of hole.
    void Flush(uint64_t gap = 0) {
        ASSERT_EQ(::pwrite(fFd, fBuffer.data(), fBuffer.size(), static_cast<off_t>(fOffset)),
                  static_cast<ssize_t>(fBuffer.size()));
        // The offset moves past the hole as well, so later records count the skipped bytes as part
        // of the file.
        fOffset += fBuffer.size() + gap;
        fBuffer.clear();
        // Extends the file over the hole even if nothing is written after it. The hole reads as
        // zeros and takes up no disk space where sparse files are supported.
        ASSERT_EQ(::ftruncate(fFd, static_cast<off_t>(fOffset)), 0);
    }
    // Includes bytes not flushed yet, so the position of a record can be noted before it is
    // written.
    uint64_t Offset() const { return fOffset + fBuffer.size(); }

private:
    int fFd;
    std::string fBuffer;
    uint64_t fOffset = 0;
};

TEST_F(ZipFilesTest, TotalsUseZip64SizesOfEntriesOfFourGibibytesAndMore) {
    // 4294967297, one more than 2^32. Cut down to 32 bits it would become 1, so a reader that
    // ignores the Zip64 sizes gives a visibly wrong total.
    constexpr uint64_t kBig = (uint64_t{1} << 32) + 1;
    const std::string bigName = "big.bin", smallName = "small.txt", small = "hello";
    // The CRC-32 of "hello".
    constexpr uint32_t kSmallCrc = 0x3610A686;
    std::string archive = fTemp / "zip64.zip";
    Zip64Writer w(archive);
    // Local header of the big entry (CRC not checked here), then its stored zeros as a hole.
    w.Put(0x04034B50, 4), w.Put(45, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0x21, 2), w.Put(0, 4);
    w.Put(0xFFFFFFFF, 4), w.Put(0xFFFFFFFF, 4), w.Put(bigName.size(), 2), w.Put(20, 2), w.PutText(bigName);
    // The Zip64 extra field: id 1, 16 bytes of data, then the two sizes. With its own four header
    // bytes it makes up the extra length of 20 given above.
    w.Put(1, 2), w.Put(16, 2), w.Put(kBig, 8), w.Put(kBig, 8);
    // The hole serves as the entry's data, which works because the entry is stored uncompressed
    // and consists of zeros.
    w.Flush(kBig);
    // 30 bytes of header, 7 of name, 20 of extra field and the data give 4294967354, which no
    // longer fits into 32 bits.
    uint64_t smallOffset = w.Offset();
    w.Put(0x04034B50, 4), w.Put(20, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0x21, 2),
        w.Put(kSmallCrc, 4);
    w.Put(small.size(), 4), w.Put(small.size(), 4), w.Put(smallName.size(), 2), w.Put(0, 2),
        w.PutText(smallName);
    w.PutText(small);
    uint64_t directory = w.Offset();
    // The directory record of the big entry. Its local header lies at offset 0, which fits the
    // ordinary field, so the extra field again holds just the two sizes.
    w.Put(0x02014B50, 4), w.Put(45, 2), w.Put(45, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0x21, 2);
    w.Put(0, 4), w.Put(0xFFFFFFFF, 4), w.Put(0xFFFFFFFF, 4), w.Put(bigName.size(), 2), w.Put(20, 2),
        w.Put(0, 2);
    w.Put(0, 2), w.Put(0, 2), w.Put(0, 4), w.Put(0, 4), w.PutText(bigName);
    w.Put(1, 2), w.Put(16, 2), w.Put(kBig, 8), w.Put(kBig, 8);
    // The small entry is the opposite case: its sizes fit, but its offset does not. Just the
    // offset field is set to 0xFFFFFFFF, and the extra field holds that one value, 4 + 8 = 12
    // bytes. A reader that expects sizes there would go wrong.
    w.Put(0x02014B50, 4), w.Put(45, 2), w.Put(45, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0x21, 2);
    w.Put(kSmallCrc, 4), w.Put(small.size(), 4), w.Put(small.size(), 4), w.Put(smallName.size(), 2),
        w.Put(12, 2);
    w.Put(0, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0, 4), w.Put(0xFFFFFFFF, 4), w.PutText(smallName);
    w.Put(1, 2), w.Put(8, 2), w.Put(smallOffset, 8);
    uint64_t directorySize = w.Offset() - directory;
    uint64_t zip64End = w.Offset();
    // The Zip64 end record. The 44 counts what follows the size field: 2 + 2 + 4 + 4 and four
    // numbers of 8 bytes.
    w.Put(0x06064B50, 4), w.Put(44, 8), w.Put(45, 2), w.Put(45, 2), w.Put(0, 4), w.Put(0, 4), w.Put(2, 8);
    w.Put(2, 8), w.Put(directorySize, 8), w.Put(directory, 8);
    // The locator gives the position of the Zip64 end record, so a reader coming from the end of
    // the file can find it.
    w.Put(0x07064B50, 4), w.Put(0, 4), w.Put(zip64End, 8), w.Put(1, 4);
    // The ordinary end record has the true counts and directory size, but 0xFFFFFFFF as the
    // directory's offset, which sends the reader to the Zip64 record.
    w.Put(0x06054B50, 4), w.Put(0, 2), w.Put(0, 2), w.Put(2, 2), w.Put(2, 2), w.Put(directorySize, 4);
    w.Put(0xFFFFFFFF, 4), w.Put(0, 2);
    w.Flush();

    // Python reads the same sizes, so the archive is sound.
    test::ToolResult listed = test::RunTool(
        {"python3", "-c",
         "import sys, zipfile; print([i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()])",
         archive});
    // Just the directory is listed here. ReadWithPython would read through more than 4 GiB and
    // compare the big entry with its CRC field of 0.
    EXPECT_EQ(listed.Output, "[4294967297, 5]\n");

    int64_t compressed = 0, uncompressed = 0;
    int32_t count = 0;
    ASSERT_TRUE(GetZipArchiveTotals(archive, compressed, uncompressed, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(uncompressed, static_cast<int64_t>(kBig + small.size()));
    // Both entries are stored uncompressed, so the two totals are equal: 4294967297 + 5 =
    // 4294967302.
    EXPECT_EQ(compressed, static_cast<int64_t>(kBig + small.size()));
}

} // namespace
} // namespace bh
