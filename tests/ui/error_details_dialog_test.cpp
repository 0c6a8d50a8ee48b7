// The error-details dialog: "Details" unfolds and folds the full text, the
// unfolded text grows with the dialog, and the copy button puts summary and
// details on the clipboard.

#include "support/qt/modal_helpers.h"
#include "ui/application_error_info.h"
#include "ui/widgets/error_details_dialog.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdlib>
#include <gtest/gtest.h>

namespace bh {
namespace {

const std::string kSummary = "The uninstaller of Example Tool ended with exit code 3.";
// Has CRLF line ends, while the text expected in the memo and on the clipboard has plain newlines:
// both ways must convert them.
const std::string kDetails =
    "Command: /usr/bin/example --uninstall\r\nExit code: 3\r\nOutput:\r\nsomething failed";

TEST(ErrorDetailsDialog, DetailsGrowsAndShrinksTheDialog) {
    TErrorDetailsForm form(nullptr, "Uninstall failed", kSummary, kDetails);
    form.show();
    EXPECT_EQ(form.windowTitle().toStdString(), "Uninstall failed");
    EXPECT_EQ(form.height(), form.GetCollapsedHeight());
    EXPECT_FALSE(form.GetDetailsMemo()->isVisible());
    EXPECT_EQ(form.GetDetailsMemo()->toPlainText().toStdString(),
              "Command: /usr/bin/example --uninstall\nExit code: 3\nOutput:\nsomething failed");
    EXPECT_TRUE(form.GetDetailsMemo()->isReadOnly());
    // The collapsed height is also the minimum, so the folded dialog cannot be made lower than its
    // summary needs.
    EXPECT_EQ(form.minimumHeight(), form.GetCollapsedHeight());
    // Taken now because the folded look is gone after the click; both pictures are written at the
    // end.
    const QImage folded = form.grab().toImage();

    form.GetDetailsButton()->click();
    EXPECT_TRUE(form.IsExpanded());
    EXPECT_EQ(form.height(), form.GetExpandedHeight());
    EXPECT_GT(form.GetExpandedHeight(), form.GetCollapsedHeight() + 150);
    EXPECT_TRUE(form.GetDetailsMemo()->isVisible());
    // Measured before the resize: of the 80 pixels added to the dialog's height all 80 must go to
    // the memo, none to the summary or the buttons.
    const int memoHeight = form.GetDetailsMemo()->height();
    const QImage unfolded = form.grab().toImage();
    // The unfolded details follow the dialog's size.
    form.resize(form.width() + 100, form.height() + 80);
    EXPECT_EQ(form.GetDetailsMemo()->height(), memoHeight + 80);

    // The dialog is now 80 pixels higher than its expanded height. Folding must still return to
    // the collapsed height exactly, and not just subtract what unfolding added.
    form.GetDetailsButton()->click();
    EXPECT_FALSE(form.IsExpanded());
    EXPECT_EQ(form.height(), form.GetCollapsedHeight());
    EXPECT_FALSE(form.GetDetailsMemo()->isVisible());
    // Pictures are saved only where the environment names a folder for them; an ordinary run
    // leaves no files.
    if (const char* dir = std::getenv("BH_SCREENSHOT_DIR")) {
        folded.save(QString::fromUtf8(dir) + "/error-details-folded.png");
        unfolded.save(QString::fromUtf8(dir) + "/error-details-unfolded.png");
    }
}

TEST(ErrorDetailsDialog, CopyPutsSummaryAndDetailsOnTheClipboard) {
    TErrorDetailsForm form(nullptr, "Uninstall failed", kSummary, kDetails);
    EXPECT_EQ(form.GetCopyButton()->toolTip().toStdString(), "Copy error details to clipboard");
    form.GetCopyButton()->click();
    const std::string copied = QApplication::clipboard()->text().toStdString();
    // Compared with the shared formatting function and then with the text written out, so a change
    // in the function's format is noticed as well as a button that bypasses it.
    EXPECT_EQ(copied, FormatErrorDetailsCopyText(kSummary, kDetails));
    EXPECT_EQ(copied, kSummary + "\n\n--- Full Error Details ---\nCommand: /usr/bin/example --uninstall\n"
                                 "Exit code: 3\nOutput:\nsomething failed");
}

TEST(ErrorDetailsDialog, ShowErrorDetailsIsModalOverItsOwner) {
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    bool seen = false;
    // Set up before the dialog opens, since ShowErrorDetails does not return until the dialog is
    // closed.
    test::OnNextModal([&](QWidget* window) {
        auto* form = qobject_cast<TErrorDetailsForm*>(window);
        ASSERT_NE(form, nullptr);
        // A failed assertion in the callback leaves only the callback, so the flag tells the test
        // itself that the right kind of dialog came up.
        seen = true;
        EXPECT_EQ(form->parentWidget(), &owner);
        // Ends the modal loop; the call to ShowErrorDetails below returns because of it.
        form->accept();
    });
    ShowErrorDetails(&owner, "Cleanup", kSummary, kDetails);
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace bh
