// The path picker offscreen. As a folder picker beside a mount that does not
// answer (a FUSE file system of the test, held until the test's end): the
// folder holding the mount lists at once, the hung folder typed and chosen
// waits with Cancel and the mount named while the window's thread never asks
// the mount, and a folder that is there is taken. As a file picker on a
// local folder: the filters, a typed folder opened, a missing file or folder
// named, the default suffix and the question before a file is replaced.

#include "support/fuse_test_server.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/widgets/path_picker.h"
#include "ui/widgets/progress_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(PathPickerTest, AFolderOnAMountThatDoesNotAnswerWaitsWithCancelAndTheWindowNeverAsksIt) {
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

    TPathPicker picker(nullptr, {.InitialFolder = disk.Path()});
    picker.show();
    auto listed = [&] {
        std::vector<std::string> names;
        for (int row = 0; row < picker.GetList()->count(); ++row)
            names.push_back(picker.GetList()->item(row)->text().toStdString());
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

std::vector<std::string> Listed(const TPathPicker& picker) {
    std::vector<std::string> names;
    for (int row = 0; row < picker.GetList()->count(); ++row)
        names.push_back(picker.GetList()->item(row)->text().toStdString());
    return names;
}

TEST(PathPickerTest, AFileIsTakenAsItsModeSays) {
    test::TempFolder disk;
    disk.WriteFile("kept.scan", "x");
    disk.WriteFile("old.diff", "x");
    disk.WriteFile("notes.txt", "x");
    disk.WriteFile("report.html", "x");
    disk.MakeFolder("sub");
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation installation{user};

    // Open: the filters choose the files listed, the folders stay.
    TPathPicker open(nullptr, {.Mode = TPathPickerMode::OpenFile,
                               .Title = "Open",
                               .InitialFolder = disk.Path(),
                               .NameFilters = {"Scan Files (*.scan *.diff)", "All Files (*)"}});
    open.show();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !open.IsReading(); }));
    EXPECT_EQ(Listed(open), (std::vector<std::string>{"sub", "kept.scan", "old.diff"}));
    open.GetFilterBox()->setCurrentIndex(1);
    EXPECT_EQ(Listed(open),
              (std::vector<std::string>{"sub", "kept.scan", "notes.txt", "old.diff", "report.html"}));

    struct TCase {
        const char* Road;
        TPathPicker& Picker;
        std::string Typed;
        std::vector<TDialogResult> Answers;
        std::string Box;   // the box's text, "" for none
        std::string Taken; // the path chosen, "" while the picker stays open
        std::string Shown; // the folder shown afterwards, "" for the same
    };
    TPathPicker save(nullptr, {.Mode = TPathPickerMode::SaveFile,
                               .Title = "Export",
                               .InitialFolder = disk.Path(),
                               .FileName = "report.html",
                               .DefaultSuffix = "html"});
    TPathPicker saveLeft(nullptr, {.Mode = TPathPickerMode::SaveFile,
                                   .InitialFolder = disk / "sub",
                                   .FileName = disk / "kept.scan",
                                   .Overwrite = TPathPickerOverwrite::LeaveToCaller});
    EXPECT_EQ(save.GetPathEdit()->text(), "report.html");
    EXPECT_EQ(saveLeft.GetShownFolder(), disk.Path()) << "a full name shows its folder";
    EXPECT_EQ(saveLeft.GetPathEdit()->text(), "kept.scan");
    const std::string replace = disk / "report.html" + " already exists.\r\nDo you want to replace it?";
    const TCase cases[] = {
        {"open, missing",
         open,
         "gone.scan",
         {idOk},
         "The file " + disk / "gone.scan" + " does not exist.",
         "",
         ""},
        {"open, a folder typed", open, "sub", {}, "", "", disk / "sub"},
        {"open, a file", open, disk / "kept.scan", {}, "", disk / "kept.scan", ""},
        {"save, no folder",
         save,
         "nowhere/new",
         {idOk},
         "The folder " + disk / "nowhere" + " does not exist.",
         "",
         ""},
        {"save, replace? No", save, "report", {idNo}, replace, "", ""},
        {"save, replace? Yes", save, "report", {idYes}, replace, disk / "report.html", ""},
        {"save, a new name", saveLeft, "new", {}, "", disk / "new", ""},
        {"save, left to the caller", saveLeft, "kept.scan", {}, "", disk / "kept.scan", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Road);
        c.Picker.show();
        const std::string shown = c.Picker.GetShownFolder();
        const size_t boxes = user->Boxes().size();
        user->Answer(c.Answers);
        c.Picker.GetPathEdit()->setText(QString::fromStdString(c.Typed));
        c.Picker.GetChooseButton()->click();
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !c.Picker.GetDiskWait().IsWaiting(); }));
        if (c.Box.empty()) {
            EXPECT_EQ(user->Boxes().size(), boxes);
        } else {
            ASSERT_EQ(user->Boxes().size(), boxes + 1);
            EXPECT_EQ(user->Boxes().back().Text, c.Box);
            EXPECT_EQ(user->Boxes().back().Caption, c.Picker.windowTitle().toStdString());
        }
        EXPECT_EQ(c.Picker.isVisible(), c.Taken.empty());
        if (!c.Taken.empty()) {
            EXPECT_EQ(c.Picker.result(), QDialog::Accepted);
            EXPECT_EQ(c.Picker.GetChosen(), c.Taken);
        }
        EXPECT_EQ(c.Picker.GetShownFolder(), c.Shown.empty() ? shown : c.Shown);
    }
}

} // namespace
} // namespace bh
