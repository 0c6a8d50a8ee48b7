// The Save Scan dialog offscreen: what Save accepts and refuses, the
// initial values, "Browse...", and how it looks in both themes.

#include "platform/file_system.h"
#include "savedscans/widgets/save_scan_dialog.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/path_picker.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

// Fills in the Save Scan dialog, presses its buttons and checks whether it accepts, which message
// it shows and which file name it hands back. Message boxes go to fUser, which answers from a
// queue that has to be filled before the click. Save and the file picker both finish their disk
// work through the event loop, so the tests turn the loop until the dialog or picker reports that
// it is done, and only then look at the result.
class SaveScanDialogTest : public ::testing::Test {
protected:
    test::TempFolder fFolder;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
};

// The dialog's file picker while it is open (a closed one goes later).
TPathPicker* OpenPicker(const QWidget& dialog) {
    // Returns null once the picker is hidden, which the browse test uses to wait for it to close.
    for (TPathPicker* picker : dialog.findChildren<TPathPicker*>())
        if (picker->isVisible())
            return picker;
    return nullptr;
}

TEST_F(SaveScanDialogTest, SaveChecksTheNameAndTheFile) {
    fFolder.WriteFile("taken.scan", "old");
    // Relative file names are resolved against the working directory, which belongs to the whole
    // process, so it is kept here and put back after the last case.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(fFolder.Path());
    // One press of Save: the texts in the two fields, the answers queued for it and what must come
    // of it.
    struct TCase {
        const char* Name;
        std::string File;
        // Empty where no question is expected, and this also decides below whether the default
        // button is checked.
        std::vector<TDialogResult> Answers;
        bool Accepted;
        std::string Message; // the box's text, "" for none
        std::string Result;  // the file name Save left
    };
    const std::string taken = fFolder / "taken.scan";
    // The suffix .scan is added only to a name without an extension: "plain" becomes plain.scan,
    // while other.bak stays. "  sub/../spaced  " loses its blanks, is resolved against the working
    // directory and drops "sub/..", although no folder sub was made, which gives spaced.scan. A
    // missing folder is refused and not created, and for an existing file the answer decides.
    const std::vector<TCase> cases = {
        {"  ", fFolder / "a.scan", {}, false, "Please enter a name for this scan.", ""},
        {"Mine", "   ", {}, false, "Please enter a file name for this scan.", ""},
        {"Mine", fFolder / "plain", {}, true, "", fFolder / "plain.scan"},
        {"Mine", fFolder / "other.bak", {}, true, "", fFolder / "other.bak"},
        {"Mine", "relative", {}, true, "", fFolder / "relative.scan"},
        {"Mine", "  sub/../spaced  ", {}, true, "", fFolder / "spaced.scan"},
        {"Mine",
         fFolder / "missing/a.scan",
         {},
         false,
         "The selected folder does not exist:\r\n" + fFolder / "missing",
         ""},
        {"Mine",
         taken,
         {idNo},
         false,
         "The file already exists:\r\n" + taken + "\r\n\r\nDo you want to replace it?",
         ""},
        {"Mine",
         taken,
         {idYes},
         true,
         "The file already exists:\r\n" + taken + "\r\n\r\nDo you want to replace it?",
         taken},
    };
    for (const TCase& c : cases) {
        TfrmSaveScanDialog dialog(nullptr, fFolder.Path());
        dialog.SetInitialValues(c.Name, c.File);
        dialog.show();
        // The boxes of earlier cases stay in the list, so only the growth since this point belongs
        // to this case.
        const size_t boxes = fUser->Boxes().size();
        fUser->Answer(c.Answers);
        dialog.btnSave->click();
        // The disk is asked off the UI thread.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return !dialog.GetDiskWait().IsWaiting(); }));
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.Accepted) << c.Name << " " << c.File;
        if (c.Message.empty()) {
            EXPECT_EQ(fUser->Boxes().size(), boxes) << c.File;
        } else {
            // Fatal on purpose, as the lines below read the last box and would otherwise look at
            // one from an earlier case.
            ASSERT_EQ(fUser->Boxes().size(), boxes + 1) << c.File;
            const TMessageBoxRequest box = fUser->Boxes().back();
            EXPECT_EQ(box.Text, c.Message);
            EXPECT_EQ(box.Caption, "Save Scan");
            // The box has to belong to a window and not float on its own.
            EXPECT_NE(box.Owner, 0u);
            // Only the question about replacing a file has answers queued, and its default has to
            // be the harmless No.
            if (!c.Answers.empty()) {
                EXPECT_EQ(box.DefaultButton, idNo);
            }
        }
        if (c.Accepted) {
            EXPECT_EQ(dialog.GetFileName(), c.Result);
        }
        dialog.close();
    }
    std::filesystem::current_path(cwd);
}

TEST_F(SaveScanDialogTest, TheNameIsCutTo255CharactersAndTrimmed) {
    TfrmSaveScanDialog dialog(nullptr, fFolder.Path());
    std::string longName(300, 'n');
    // Makes 302 UTF-16 units, as the emoji takes two; the size checked below counts such units and
    // not characters.
    longName += "\xF0\x9F\x98\x80";
    dialog.SetInitialValues(longName, fFolder / "x.scan");
    EXPECT_EQ(dialog.edtName->text().size(), 255);
    dialog.edtName->setText(QStringLiteral("  Padded name \t"));
    // The blanks and the tab are cut when the name is read, so the field itself may still hold
    // them.
    EXPECT_EQ(dialog.GetDisplayName(), "Padded name");
    // Shown, the dialog has the whole name selected for typing over.
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.edtName->selectedText(), dialog.edtName->text());
}

TEST_F(SaveScanDialogTest, BrowseTakesTheChosenFile) {
    fFolder.MakeFolder("Scans/old");
    fFolder.WriteFile("Scans/last.scan", "x");
    fFolder.WriteFile("Scans/notes.txt", "x");
    TfrmSaveScanDialog dialog(nullptr, fFolder / "Scans");
    // The file does not exist. The picker still opens in its folder and offers its bare name.
    dialog.SetInitialValues("Mine", fFolder / "Scans/first.scan");
    dialog.show();
    dialog.btnChangeFile->click();
    // The click returns with the picker still open, so the test can work it from here like a user.
    TPathPicker* picker = OpenPicker(dialog);
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible() && picker->isModal());
    EXPECT_EQ(picker->windowTitle(), "Choose Scan File");
    EXPECT_EQ(picker->GetPathLabel()->text(), "Scan filename:");
    EXPECT_EQ(picker->GetChooseButton()->text(), "Select");
    EXPECT_EQ(picker->GetFilterBox()->currentText(), "Scan File (*.scan)");
    EXPECT_EQ(picker->GetShownFolder(), fFolder / "Scans");
    EXPECT_EQ(picker->GetPathEdit()->text(), "first.scan");
    // The folder is read in the background, and the list is complete only after that.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !picker->IsReading(); }));
    std::vector<std::string> listed;
    for (int row = 0; row < picker->GetList()->count(); ++row)
        listed.push_back(picker->GetList()->item(row)->text().toStdString());
    // Folders come first and are exempt from the filter, which hides notes.txt.
    EXPECT_EQ(listed, (std::vector<std::string>{"old", "last.scan"}));

    // An existing file is taken as it is: Save asks about it, once.
    picker->GetList()->setCurrentRow(1);
    EXPECT_EQ(picker->GetPathEdit()->text(), "last.scan");
    picker->GetChooseButton()->click();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return OpenPicker(dialog) == nullptr; }));
    EXPECT_EQ(dialog.GetFileName(), fFolder / "Scans/last.scan");
    EXPECT_TRUE(fUser->Boxes().empty());

    // A new name typed; Cancel leaves the file name as it was.
    dialog.btnChangeFile->click();
    // Looked up again after each click, because the earlier picker is closed and may already be
    // deleted.
    picker = OpenPicker(dialog);
    ASSERT_NE(picker, nullptr);
    // The picker starts from the file chosen last, not from the one the dialog was opened with.
    EXPECT_EQ(picker->GetPathEdit()->text(), "last.scan");
    picker->GetPathEdit()->setText(QStringLiteral("chosen.scan"));
    picker->GetChooseButton()->click();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return OpenPicker(dialog) == nullptr; }));
    EXPECT_EQ(dialog.GetFileName(), fFolder / "Scans/chosen.scan");
    dialog.btnChangeFile->click();
    picker = OpenPicker(dialog);
    ASSERT_NE(picker, nullptr);
    picker->reject();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return OpenPicker(dialog) == nullptr; }));
    EXPECT_EQ(dialog.GetFileName(), fFolder / "Scans/chosen.scan");
}

// Screenshots for a person to look at: written to $BH_SCREENSHOT_DIR when set.
TEST_F(SaveScanDialogTest, LooksRightInBothThemes) {
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        TfrmSaveScanDialog dialog(nullptr, fFolder.Path());
        // Nothing is saved here, so the path need not exist; the constant texts keep the pictures
        // comparable between runs.
        dialog.SetInitialValues("/home/ann - 03/09/24 14:05",
                                "/home/ann/.local/share/Tollerbyworks/Brenhavel/"
                                "Scans/2024-03-09-14-05-07--home-ann.scan");
        dialog.show();
        test::CheckScreenshot(dialog, mode, "save-scan");
    }
    // Later tests in the same process would otherwise run in the dark theme.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
