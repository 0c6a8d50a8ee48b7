/*
 * Checks three linked pieces. The builder gathers folders, files and path amounts and copies them
 * out through ToInfo, the text functions turn a path list into action data and back, and the
 * catalogue supplies the texts that builders start from. Duplicates, nesting and letter case
 * decide what a builder counts, so most expectations compare the path list with the sums. A path
 * holding a line break is refused both by the builder and by the text form, which puts one path on
 * each line.
 */
#include "apps/action_data_text.h"
#include "apps/reclaimable_catalogue.h"
#include "apps/reclaimable_data_builder.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "scan/scan_fixture.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <set>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

// The caption given here is also the Category name in the log line that
// PathsWithLineBreaksAreRefused looks for, so the two strings must change together.
TReclaimableDataBuilder Make(TNameComparison rule = TNameComparison::Exact) {
    return TReclaimableDataBuilder(rdkCondaCache, "Conda package caches", "Detail", "Conda package caches",
                                   "Help", rule);
}

TEST(ReclaimableDataBuilderTest, PathsInOrderEachOnce) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* small = test::AddFolder(root.get(), "small");
    test::AddFile(small, "a", 100);
    TIndexedFolder* big = test::AddFolder(root.get(), "big");
    test::AddFile(big, "b", 100000);
    TIndexedFolder* empty = test::AddFolder(root.get(), "empty");
    auto b = Make();
    b.AddFolder(small);
    b.AddFolder(big);
    b.AddFolder(small);                 // again: nothing
    b.AddPathAmount("/scan/big", 5, 5); // already added as a folder: nothing
    b.AddFolder(nullptr);
    b.AddFile(nullptr);
    // The amount of 1 byte and 1 file would show in the totals below if an empty path were
    // counted.
    b.AddPathAmount("", 1, 1);
    // A folder with no files still adds its path, with nothing to the amount or the file count.
    b.AddFolder(empty);
    TReclaimableDataInfo info = b.ToInfo();
    EXPECT_EQ(info.Paths, (Paths{"/scan/small", "/scan/big", "/scan/empty"}));
    EXPECT_EQ(info.PrimaryPath, "/scan/small"); // the first, though smaller
    // The amount is space on disk in blocks of 4096 bytes: 100 bytes take one block, and 100000
    // bytes take 25 blocks, which is 102400.
    EXPECT_EQ(info.Amount, 4096 + 102400);
    EXPECT_EQ(info.FileCount, 2);
    EXPECT_EQ(info.Kind, rdkCondaCache);
    // A later addition does not change an earlier copy.
    b.SetActionData("images");
    EXPECT_EQ(info.ActionData, "");
    EXPECT_EQ(b.ToInfo().ActionData, "images");
}

TEST(ReclaimableDataBuilderTest, NestedConfiguredFoldersCountOnce) {
    auto b = Make();
    b.AddPathAmount("/home/ann/.conda/pkgs/sub", 10, 1);
    b.AddPathAmount("/home/ann/.conda/pkgs2", 20, 2);
    b.AddPathAmount("/home/ann/.conda/pkgs", 100, 10);     // contains the first: replaces it
    b.AddPathAmount("/home/ann/.conda/pkgs/other", 50, 5); // inside a counted one: nothing
    TReclaimableDataInfo info = b.ToInfo();
    // The replacing folder goes to the end of the list instead of taking over the slot of the path
    // it removed. The pkgs2 folder stays because containment goes by whole folder names; sharing
    // the leading text "pkgs" is not enough.
    EXPECT_EQ(info.Paths, (Paths{"/home/ann/.conda/pkgs2", "/home/ann/.conda/pkgs"}));
    // The sum starts as 10 + 20. Adding pkgs takes its subfolder's 10 out and puts 100 in, giving
    // 120, and the files go the same way: 1 + 2 - 1 + 10 = 12.
    EXPECT_EQ(info.Amount, 120);
    EXPECT_EQ(info.FileCount, 12);
    EXPECT_EQ(info.PrimaryPath, "/home/ann/.conda/pkgs"); // it swallowed the first path

    // Case twins stay apart on Linux trees and fold on NTFS trees.
    auto exact = Make(TNameComparison::Exact);
    exact.AddPathAmount("/a/Cache", 1, 1);
    exact.AddPathAmount("/a/cache", 1, 1);
    EXPECT_EQ(exact.GetPathCount(), 2);
    auto folded = Make(TNameComparison::CaseInsensitive);
    folded.AddPathAmount("/a/Cache", 1, 1);
    folded.AddPathAmount("/a/cache", 1, 1);
    // Folding applies to the containment check too: this path lies inside /a/Cache when case is
    // ignored. The spelling that was added first is the one kept.
    folded.AddPathAmount("/A/CACHE/x", 1, 1);
    EXPECT_EQ(folded.ToInfo().Paths, Paths{"/a/Cache"});
}

TEST(ReclaimableDataBuilderTest, PathsWithLineBreaksAreRefused) {
    test::TempFolder data;
    // Declared after the temp folder, so the variable is restored before the folder is destroyed.
    test::ScopedEnv env("XDG_DATA_HOME", data.Path());
    {
        // The builder's scope ends before the log is read, so a line written as late as its
        // destructor would still be found.
        auto b = Make();
        b.AddPathAmount("/tmp/x\nP/home/ann", 10, 1);
        b.AddPathAmount("/ok", 1, 1);
        EXPECT_EQ(b.ToInfo().Paths, Paths{"/ok"});
        EXPECT_EQ(b.GetRefusedPathCount(), 1);
    }
    EXPECT_NE(test::DiagnosticLogText().find(
                  "[ReclaimableDataCategory] Category=\"Conda package caches\"; RefusedPaths=1; "
                  "Reason=\"Path holds a line break\""),
              std::string::npos);
}

TEST(ActionDataTextTest, WritesAndReads) {
    EXPECT_EQ(StringArrayToText({}), "");
    // The line break ends each item, the last one included, instead of standing between items.
    EXPECT_EQ(StringArrayToText({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(TextToStringArray("a\r\nb\r\n"), (Paths{"a", "b"}));
    EXPECT_EQ(TextToStringArray("a\nb"), (Paths{"a", "b"}));
    EXPECT_EQ(TextToStringArray("a\rb"), (Paths{"a", "b"}));
    // A CR LF pair is one break, so two pairs in a row enclose exactly one empty item.
    EXPECT_EQ(TextToStringArray("a\r\n\r\nb"), (Paths{"a", "", "b"}));
    EXPECT_EQ(TextToStringArray(""), Paths{});
    // The text is "x\r\nx\r\n\r\n". The empty last item survives because it has its own line end,
    // and equal items are not merged.
    EXPECT_EQ(TextToStringArray(StringArrayToText({"x", "x", ""})), (Paths{"x", "x", ""}));
    // A Linux name with a line break would read back as two paths.
    EXPECT_THROW(StringArrayToText({"/tmp/x\nP/home/ann"}), EArgumentException);
}

TEST(ReclaimableCatalogueTest, EveryCategoryHasItsTexts) {
    auto catalogue = GetReclaimableCatalogue();
    // An assertion that stops the test, because fixed positions up to 37 are read further down.
    ASSERT_EQ(catalogue.size(), size_t(kReclaimableDataKindCount));
    std::set<int> kinds;
    std::set<std::string> helpTexts;
    for (const auto& category : catalogue) {
        // The second member is false when the kind is already in the set. Together with the size
        // check, this means no kind appears twice.
        EXPECT_TRUE(kinds.insert(category.Kind).second);
        EXPECT_STRNE(category.Caption, "");
        EXPECT_STRNE(category.Detail, "");
        EXPECT_STRNE(category.HelpText, "");
        helpTexts.insert(category.HelpText);
        auto builder = CreateReclaimableDataBuilder(category.Kind);
        const TReclaimableDataInfo info = builder->ToInfo();
        EXPECT_EQ(info.HelpTitle, info.Caption);
        EXPECT_EQ(info.Caption, category.Caption);
        EXPECT_EQ(info.HelpText, category.HelpText);
    }
    // Two categories sharing one help text would make the set smaller than the number of kinds.
    EXPECT_EQ(helpTexts.size(), size_t(kReclaimableDataKindCount));
    EXPECT_EQ(catalogue[0].Kind, rdkWindowsTemp);
    EXPECT_EQ(catalogue[1].Kind, rdkPreviousWindowsInstallation);
    EXPECT_EQ(catalogue[37].Kind, rdkCrashReports);
    EXPECT_STREQ(GetReclaimableCategory(rdkVsCodeCache).Caption, "Visual Studio Code cache");
    EXPECT_STREQ(
        GetReclaimableCategory(rdkGoBuildCache).HelpText,
        "The Go command maintains compiled package and test-result caches outside individual projects. "
        "Brenhavel asks the installed Go tool to verify the cache location and run go clean -cache. "
        "Source code, installed binaries, and downloaded modules are preserved. Future builds and tests "
        "may take longer while cached results are recreated.");
    // By catalogue number: 1-5, 10, 14, 16, 22-24, 31, 32 and 37 exist only in Windows volumes.
    std::set<int> windowsOnly;
    // The set holds numbers counted from 1 while i counts from 0. So rdkWindowsTemp at index 0 is
    // number 1, and rdkCrashReports at index 37 is number 38, outside the expected set.
    for (size_t i = 0; i < catalogue.size(); ++i)
        if (IsWindowsOnlyReclaimableKind(catalogue[i].Kind))
            windowsOnly.insert(int(i) + 1);
    EXPECT_EQ(windowsOnly, (std::set<int>{1, 2, 3, 4, 5, 10, 14, 16, 22, 23, 24, 31, 32, 37}));
    // A row the Linux table fills names no Windows place for its user.
    for (const auto& category : catalogue)
        if (!IsWindowsOnlyReclaimableKind(category.Kind)) {
            for (const char* windows : {"Windows user", "Windows context menu", "AppData Roaming"})
                EXPECT_EQ(std::string(category.HelpText).find(windows), std::string::npos)
                    << category.Caption << ": " << windows;
        }
}

} // namespace
} // namespace bh
