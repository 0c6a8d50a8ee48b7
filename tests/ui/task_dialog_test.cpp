// Task dialogs as message boxes: one button per command link, the check box,
// and the further information under the text.

#include "support/qt/modal_helpers.h"
#include "ui/widgets/task_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <gtest/gtest.h>

namespace bh {
namespace {

TTaskDialogRequest Question() {
    TTaskDialogRequest request;
    request.Caption = "Brenhavel";
    request.Title = "Compression Error";
    request.Text = "Error compressing file\r\n/data/a.txt\r\nThe request is not supported";
    request.Icon = TTaskDialogIcon::tdiError;
    request.CommandLinks = {{"Ignore", "Skip this file and continue."},
                            {"Cancel", "Stop processing the remaining files."}};
    request.VerificationText = "Ignore this error in the future";
    return request;
}

// Clicks the button of that caption (and ticks the box) on the next dialog.
void Answer(const std::string& caption, bool tick, std::string* informative = nullptr,
            QImage* image = nullptr) {
    // Must be set up before ShowTaskDialog, which returns only once the dialog is closed. The
    // captures are copies, so caption outlives Answer, but informative and image still point to
    // the caller's variables, which must live until then.
    test::OnNextModal([=](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        ASSERT_NE(box, nullptr);
        if (informative)
            *informative = box->informativeText().toStdString();
        // Ticked before a button is clicked, as the click ends the dialog.
        if (box->checkBox())
            box->checkBox()->setChecked(tick);
        if (image)
            *image = box->grab().toImage();
        // An empty caption stands for Escape: reject closes the box without choosing a button.
        if (caption.empty()) {
            box->reject();
            return;
        }
        // Looks at visible buttons only, so a hidden one with the same caption does not count.
        for (QAbstractButton* button : box->buttons())
            if (button->isVisible() && button->text().toStdString() == caption) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << caption;
        // Closes the box after the failure too; otherwise ShowTaskDialog would go on waiting and
        // hang the run.
        box->reject();
    });
}

TEST(TaskDialog, TheChosenLinkAndTheCheckBoxComeBack) {
    QWidget owner;
    std::string informative;
    QImage image;
    Answer("Cancel", true, &informative, &image);
    TTaskDialogResult result = ShowTaskDialog(&owner, Question());
    // CommandLink is the index in the request's CommandLinks, counted from 0: "Ignore" is 0,
    // "Cancel" is 1, and closing without a link gives -1.
    EXPECT_EQ(result.CommandLink, 1);
    EXPECT_TRUE(result.VerificationChecked);
    // The \r\n of the request turns into \n, and after a blank line each link follows as caption,
    // colon and explanation, since its button shows the caption alone.
    EXPECT_EQ(informative,
              "Error compressing file\n/data/a.txt\nThe request is not supported\n\n"
              "Ignore: Skip this file and continue.\nCancel: Stop processing the remaining files.");
    Answer("Ignore", false);
    result = ShowTaskDialog(&owner, Question());
    EXPECT_EQ(result.CommandLink, 0);
    EXPECT_FALSE(result.VerificationChecked);
    // Escape chooses no link.
    Answer("", false);
    EXPECT_EQ(ShowTaskDialog(&owner, Question()).CommandLink, -1);
    if (const char* dir = std::getenv("BH_SCREENSHOT_DIR"))
        image.save(QString::fromUtf8(dir) + "/compression-error.png");
}

TEST(TaskDialog, FurtherInformationShowsUnfolded) {
    TTaskDialogRequest request;
    request.Caption = "Brenhavel";
    request.Title = "Confirm Removal";
    request.Text = "2 file(s) successfully added to zip file\r\n/data/docs.zip";
    request.ExpandedControlText = "Compression details";
    request.ExpandedInformation = "Compressed size:    \t1.0 KB (50%)\r\nUncompressed size: \t2.0 KB";
    request.CommandLinks = {{"Remove", "r"}, {"Keep", "k"}, {"Cancel", "c"}};
    std::string informative;
    QImage image;
    Answer("Keep", false, &informative, &image);
    EXPECT_EQ(ShowTaskDialog(nullptr, request).CommandLink, 1);
    // The expanded information stands between the text and the links, headed by its control text
    // and a colon. Only the line ends change: the runs of blanks and the tabs stay.
    EXPECT_EQ(informative,
              "2 file(s) successfully added to zip file\n/data/docs.zip\n\nCompression details:\n"
              "Compressed size:    \t1.0 KB (50%)\nUncompressed size: \t2.0 KB\n\n"
              "Remove: r\nKeep: k\nCancel: c");
    if (const char* dir = std::getenv("BH_SCREENSHOT_DIR"))
        image.save(QString::fromUtf8(dir) + "/task-dialog-details.png");
}

} // namespace
} // namespace bh
