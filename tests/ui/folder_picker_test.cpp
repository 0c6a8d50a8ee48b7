// The folder picker offscreen beside a mount that does not answer (a FUSE
// file system of the test, held until the test's end): the folder holding
// the mount lists at once, the hung folder typed and chosen waits with
// Cancel and the mount named while the window's thread never asks the
// mount, and a folder that is there is taken.

#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/folder_picker.h"
#include "ui/widgets/progress_window.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(FolderPickerTest, AFolderOnAMountThatDoesNotAnswerWaitsWithCancelAndTheWindowNeverAsksIt) {
    test::TempFolder disk;
    const std::string docs = disk.MakeFolder("docs");
    disk.MakeFolder("photos");
    const std::string share = disk.MakeFolder("share");
    test::FuseTestServer mount(share, {.Files = {{"x/", 0}}, .AnsweredThread = static_cast<int>(::gettid())});
    if (!mount.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    mount.Hold(test::TFuseWaits::fwEveryRequest);
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation installation{user};

    TFolderPicker picker(nullptr, disk.Path());
    picker.show();
    auto listed = [&] {
        std::vector<std::string> names;
        for (int row = 0; row < picker.GetFolderList()->count(); ++row)
            names.push_back(picker.GetFolderList()->item(row)->text().toStdString());
        return names;
    };
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !picker.IsReading(); }));
    EXPECT_EQ(listed(), (std::vector<std::string>{"docs", "photos", "share"}));

    // The hung folder typed and chosen: the look waits, names the mount, and Cancel leaves the picker open.
    picker.GetPathEdit()->setText(QString::fromStdString(share + "/x"));
    picker.GetChooseButton()->click();
    TDiskWait& wait = picker.GetDiskWait();
    ASSERT_TRUE(test::ProcessEventsUntil(
        [&] { return wait.GetWindow() && !wait.GetWindow()->GetLineText(2).isEmpty(); }));
    EXPECT_EQ(wait.GetWindow()->GetLineText(2).toStdString(),
              share + " does not answer. Cancel stops waiting for it.");
    wait.GetWindow()->GetCancelButton()->click();
    EXPECT_FALSE(wait.IsWaiting());
    EXPECT_TRUE(picker.isVisible());
    // Opening the hung folder waits too, without the window.
    picker.ShowFolder(share);
    EXPECT_TRUE(picker.IsReading());

    // A folder that is not there is named; one that is there is taken.
    user->Answer({idOk});
    picker.GetPathEdit()->setText(QString::fromStdString(disk / "missing"));
    picker.GetChooseButton()->click();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !user->Boxes().empty(); }));
    EXPECT_EQ(user->Boxes().back().Text, "The folder " + disk / "missing" + " does not exist.");
    picker.GetPathEdit()->setText(QString::fromStdString(docs + "/"));
    picker.GetChooseButton()->click();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !picker.isVisible(); }));
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.GetChosen(), docs);
    EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0) << "the window's thread asked the mount";
}

} // namespace
} // namespace bh
