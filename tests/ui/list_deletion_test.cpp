// What the result windows ask before they delete, and how the request keeps
// each item of the kind it was listed as.

#include "fileops/delete_files_async.h"
#include "foundation/file_operation.h"
#include "support/file_helpers.h"
#include "support/qt/qt_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/delete_confirmation.h"
#include "ui/list_deletion.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Checks the wording and the outcome of a deletion started from a list. The first test holds the
// message box for one item to literal texts, and the one for many items to what
// FormatDeleteQuestion returns, so the two wordings have to change together. The second builds
// requests, runs them through DeleteFilesAsync on a temporary folder and pumps events until
// OnComplete has fired before it looks at the disk.
TEST(ListDeletion, TheQuestionNamesTheItemsAsTheTreesDoes) {
    TMessageBoxRequest one = ListDeletionQuestion({"/data/a.txt"}, true, 7);
    EXPECT_EQ(one.Caption, "Move to Trash?");
    EXPECT_EQ(one.Text, "Move this item to the Trash?\r\n\r\nSelected item:\r\n/data/a.txt");
    EXPECT_EQ(one.Icon, mbiWarning);
    EXPECT_EQ(one.Buttons, mbbYesNo);
    EXPECT_EQ(one.DefaultButton, idNo);
    EXPECT_EQ(one.Owner, 7u);
    std::vector<std::string> many(1234, "/data/b.txt");
    const TDeleteQuestion tree = FormatDeleteQuestion(many, false);
    TMessageBoxRequest permanent = ListDeletionQuestion(many, false, 0);
    EXPECT_EQ(permanent.Caption, tree.Caption);
    EXPECT_EQ(permanent.Text, tree.Text);
}

// The item carries false although its path is a folder by now, and the folder has to survive both
// with and without undo. The file inside shows that its contents were not emptied either.
TEST(ListDeletionRequest, AFileRowNeverRemovesAFolderThatTookItsPlace) {
    test::TempFolder home;
    // The Trash lies below XDG_DATA_HOME, so both variables point into a temporary folder and the
    // user's own Trash stays out of the test.
    test::ScopedEnv homeEnv{"HOME", home.Path()};
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    test::TempFolder disk;
    disk.MakeFolder("was-a-file");
    disk.WriteFile("was-a-file/inside.txt", "x");
    disk.WriteFile("still-a-file", "y");
    for (bool allowUndo : {true, false}) {
        const std::vector<TListDeletionItem> items = {{disk / "was-a-file", false, 1}};
        TDeleteFilesRequest request = MakeListDeletionRequest(items, allowUndo, 0);
        EXPECT_EQ(request.IdentifyFileInUseApplications, !allowUndo);
        TFileOperationResult result;
        bool done = false;
        // The callback writes to locals of this round, so the wait below must end before they go
        // out of scope.
        request.OnComplete = [&](const TFileOperationResult& r) {
            result = r;
            done = true;
        };
        DeleteFilesAsync(std::move(request));
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return done; }));
        EXPECT_TRUE(test::EntryExists(disk / "was-a-file/inside.txt")) << allowUndo;
        EXPECT_TRUE(result.DeletedFiles.empty());
    }
    // What is still a file goes.
    TDeleteFilesRequest request = MakeListDeletionRequest({{disk / "still-a-file", false, 1}}, false, 0);
    bool done = false;
    request.OnComplete = [&](const TFileOperationResult&) { done = true; };
    DeleteFilesAsync(std::move(request));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return done; }));
    EXPECT_FALSE(test::EntryExists(disk / "still-a-file"));
}

} // namespace
} // namespace bh
