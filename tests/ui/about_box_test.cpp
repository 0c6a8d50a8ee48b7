// The about box, the file-name filter dialog and the history auto-complete.

#include "foundation/version_info.h"
#include "support/qt/qt_test_support.h"
#include "ui/theme_state.h"
#include "ui/widgets/about_box.h"
#include "ui/widgets/auto_complete_edit.h"
#include "ui/widgets/file_name_filter_dialog.h"
#include "ui/widgets/ui_icons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(AboutBox, InDarkModeTheCentreStaysWhiteWithBlackText) {
    // Both modes run the same checks; only the window's frame may differ between them.
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        std::vector<std::string> opened;
        // The callback collects the addresses, so the click further down is checked without a
        // browser.
        TdlgHelp box("Brenhavel - Disk Space Analyzer", LoadSmallIcon(QStringLiteral("drive-harddisk")),
                     [&](const std::string& address) { opened.push_back(address); });
        box.show();
        // Lets the pending layout and paint events run before the box is measured and grabbed.
        QApplication::processEvents();
        EXPECT_EQ(box.windowTitle().toStdString(), "About Brenhavel - Disk Space Analyzer");
        EXPECT_EQ(box.GetVersionLabel()->text().toStdString(), "Version " + GetApplicationVersion());
        EXPECT_FALSE(box.GetRateLink()->isVisible());
        const QImage image = box.grab().toImage();
        // Inside the panel, away from the picture and the texts: white.
        const QRect panel = box.GetGroupBox()->geometry();
        EXPECT_EQ(image.pixelColor(panel.left() + 20, panel.top() + 200), QColor(Qt::white));
        // Around the button: the window's own colour.
        const QColor frame = image.pixelColor(10, box.height() - 10);
        // Lightness runs from 0 to 255, so 128 splits dark from light without tying the test to
        // one exact theme colour.
        EXPECT_EQ(frame.lightness() < 128, mode == TThemeMode::tmDark);
        // The text must stay black in dark mode too: the theme's light text would vanish on the
        // white panel.
        EXPECT_EQ(box.GetVersionLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
        box.lblLinkClick();
        EXPECT_EQ(opened, (std::vector<std::string>{kProductWebSite}));
        int rated = 0;
        // The rate link is hidden until a handler is offered; offering it shows the link, and the
        // click then runs that handler once.
        box.OfferRateLink([&] { ++rated; });
        EXPECT_TRUE(box.GetRateLink()->isVisible());
        box.RateBrenhavelClick();
        EXPECT_EQ(rated, 1);
        // The image was grabbed before the rate link was offered, so the screenshot shows the box
        // without it.
        test::SaveScreenshot(image, mode, "about-box");
    }
    // The theme mode outlives this test, so it is put back to light for those that follow.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

TEST(FileNameFilterDialog, HasItsTextsAndDefaults) {
    TdlgFileNameFilter dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "File Name Filter");
    EXPECT_EQ(dialog.GetIncludeEdit()->text().toStdString(), "*.*");
    EXPECT_TRUE(dialog.GetExcludeEdit()->text().isEmpty());
    EXPECT_TRUE(dialog.GetOkButton()->isDefault());
    std::vector<std::string> labels;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        labels.push_back(label->text().toStdString());
    // Compares the whole list, so an extra label or another order fails as well as a changed text.
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Please enter a file name filter with wildcards (*, ?), such as *.mpg",
                          "Include Filter", "Exclude Filter"}));
    dialog.GetCancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(AutoComplete, TheEditIsHookedOnceAndOffersItsHistory) {
    QLineEdit edit;
    TACEditWrapper wrapper(&edit);
    wrapper.SetACStrings({"*.log", "*.txt", "report*"});
    // Setting the strings creates no completer; that waits for the hooking.
    EXPECT_EQ(wrapper.GetCompleter(), nullptr);
    wrapper.EnsureAutocompleteHooked();
    QCompleter* completer = wrapper.GetCompleter();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(edit.completer(), completer);
    // A second call must keep the same completer. One made anew each time would pile up as
    // children of the edit.
    wrapper.EnsureAutocompleteHooked();
    EXPECT_EQ(wrapper.GetCompleter(), completer);
    EXPECT_EQ(edit.findChildren<QCompleter*>().size(), 1);

    // The prefix is matched literally, not as a wildcard: \"*.log\" and \"*.txt\" begin with
    // \"*.\", while \"report*\" does not, which makes 2.
    completer->setCompletionPrefix("*.");
    EXPECT_EQ(completer->completionCount(), 2);
    // The history changes under the hooked edit.
    wrapper.SetACStrings({"*.log"});
    // The completer fetched earlier is used again without a new hooking, so the count of 1 shows
    // that the new strings reached it.
    completer->setCompletionPrefix("*.");
    EXPECT_EQ(completer->completionCount(), 1);

    edit.show();
    wrapper.DropDown();
    EXPECT_TRUE(completer->popup()->isVisible());
    completer->popup()->hide();

    // Another source is hooked again; a source without counterpart offers nothing.
    wrapper.SetACSource(acsHistory);
    // Changing the source takes the completer off the edit at once, and only the next hooking may
    // bring one. The history source yields none, the list source does.
    EXPECT_EQ(edit.completer(), nullptr);
    wrapper.EnsureAutocompleteHooked();
    EXPECT_EQ(wrapper.GetCompleter(), nullptr);
    wrapper.SetACSource(acsList);
    wrapper.EnsureAutocompleteHooked();
    EXPECT_NE(wrapper.GetCompleter(), nullptr);
    // Disabling detaches the completer without any further hooking call.
    wrapper.SetACEnabled(false);
    EXPECT_EQ(edit.completer(), nullptr);
}

} // namespace
} // namespace bh
