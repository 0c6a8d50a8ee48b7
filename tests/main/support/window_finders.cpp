/*
 * Looks up parts of the live window by visibility, title or caption, and works a path picker and
 * the tree through the window's own widgets. No pointer is kept between calls, so a caller looks
 * again after it has processed events.
 */
#include "main/support/window_finders.h"

#include "main/support/settled_window.h"
#include "main/widgets/main_window.h"
#include "main/widgets/overview_host.h"
#include "overview/widgets/overview_pane.h"
#include "savedscans/widgets/save_scan_dialog.h"
#include "support/qt/qt_test_support.h"
#include "ui/widgets/path_picker.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace bh::test {

TPathPicker* OpenPicker(const TMainWindow& window, const std::string& title) {
    for (TPathPicker* picker : window.findChildren<TPathPicker*>())
        if (picker->isVisible() && picker->windowTitle().toStdString() == title)
            return picker;
    return nullptr;
}

TfrmSaveScanDialog* VisibleSaveScanDialog(const TMainWindow& window) {
    for (TfrmSaveScanDialog* dialog : window.findChildren<TfrmSaveScanDialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

TScanOverviewPane& OverviewPane(const TMainWindow& window) {
    return *dynamic_cast<TScanOverviewPane*>(window.GetOverviewHost().GetPane());
}

QAction* CompareToAction(const TMainWindow& window, const std::string& caption) {
    auto* button = window.findChild<QToolButton*>(QStringLiteral("btnViewCompare"));
    for (QAction* action : button->menu()->actions())
        if (action->text().toStdString() == caption)
            return action;
    // This records the failure without ending the test, so the caller still receives null and has
    // to check it before use.
    ADD_FAILURE() << caption;
    return nullptr;
}

void ChoosePath(TPathPicker* picker, const std::string& path) {
    // This ends only ChoosePath; the calling test goes on after the recorded failure.
    ASSERT_NE(picker, nullptr);
    picker->GetPathEdit()->setText(QString::fromStdString(path));
    picker->GetChooseButton()->click();
}

void SelectOnly(TMainWindow& window, const std::string& path) {
    auto free = [&] { return IsWindowSettled(window) && window.GetSession().CanModifyTree(); };
    // The row is looked for only in looks where the tree is free, and again in later looks until
    // it is found.
    ASSERT_TRUE(ProcessEventsUntil([&] { return free() && window.RevealPathInTree(path); })) << path;
    ASSERT_TRUE(ProcessEventsUntil(free));
    // Events ran since the first reveal and may have replaced the row or moved the selection.
    // Nothing is processed after this one, so the caller starts with the row revealed and the tree
    // free.
    ASSERT_TRUE(window.RevealPathInTree(path)) << path;
}

} // namespace bh::test
