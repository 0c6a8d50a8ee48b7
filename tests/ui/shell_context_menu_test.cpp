// The context menu for paths of the scan the caller found on disk: the
// caller's items come first, and nothing in it changes a file.

#include "support/qt/modal_helpers.h"
#include "support/temp_folder.h"
#include "ui/widgets/shell_context_menu.h"

#include <QClipboard>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace bh {
namespace {

class ShellContextMenuTest : public ::testing::Test {
protected:
    test::TempFolder fTemp;
    QWidget fOwner;
    QMenu fCallerMenu;
    std::vector<std::string> fChosen;

    void SetUp() override {
        QAction* open = fCallerMenu.addAction(QStringLiteral("Open in File Manager"));
        QObject::connect(open, &QAction::triggered, [this] { fChosen.push_back("open"); });
        QAction* search = fCallerMenu.addAction(QStringLiteral("Search here"));
        search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
        QObject::connect(search, &QAction::triggered, [this] { fChosen.push_back("search"); });
        fCallerMenu.addSeparator();
        QAction* zip = fCallerMenu.addAction(QStringLiteral("Zip"));
        zip->setEnabled(false);
        fOwner.resize(300, 200);
        fOwner.show();
    }

    // Shows the menu for the paths, hands it to `inspect` and picks `choose` ("" closes it).
    std::vector<std::string> Show(const std::vector<std::string>& paths, bool oneFile,
                                  const std::string& choose = "",
                                  const std::function<void(QMenu*)>& inspect = {}) {
        std::vector<std::string> captions;
        test::OnNextPopup([&](QMenu* menu) {
            captions = test::MenuCaptions(menu);
            if (inspect)
                inspect(menu);
            test::Choose(menu, choose);
        });
        ShowShellContextMenu(paths, oneFile, fOwner.mapToGlobal(QPoint(10, 10)), &fOwner, &fCallerMenu);
        return captions;
    }
};

TEST_F(ShellContextMenuTest, OneFileIsOpenedAndOneItemHasItsProperties) {
    std::string a = fTemp.WriteFile("a.txt", "a");
    std::string b = fTemp.MakeFolder("b");
    std::vector<std::string> common = {"Open in File Manager", "Search here", "-", "Zip", "-"};
    // Two paths: no single-item commands.
    std::vector<std::string> captions = Show({a, b}, false, "Copy path");
    std::vector<std::string> expected = common;
    expected.push_back("Copy path");
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), a + "\n" + b);

    // One file: open it, copy its path, show its properties.
    expected = common;
    expected.insert(expected.end(), {"Open", "Copy path", "Properties"});
    EXPECT_EQ(Show({a}, true), expected);
    // One folder: no "Open".
    expected = common;
    expected.insert(expected.end(), {"Copy path", "Properties"});
    EXPECT_EQ(Show({b}, false), expected);

    // Nothing for no paths.
    ShowShellContextMenu({}, false, QPoint(), &fOwner, &fCallerMenu);
}

TEST_F(ShellContextMenuTest, TheCallersItemsComeFirstAndRunTheirOwnHandlers) {
    std::string a = fTemp.WriteFile("a.txt", "a");
    QImage image;
    Show({a}, true, "Search here", [&](QMenu* menu) {
        // Its own state and shortcut go with each item.
        EXPECT_FALSE(menu->actions()[3]->isEnabled());
        EXPECT_EQ(menu->actions()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        image = menu->grab().toImage();
    });
    EXPECT_EQ(fChosen, std::vector<std::string>{"search"});
    EXPECT_FALSE(image.isNull());
    if (const char* dir = std::getenv("BH_SCREENSHOT_DIR"))
        image.save(QString::fromUtf8(dir) + "/shell-context-menu.png");
    // Without the caller's menu only the desktop's items show.
    std::vector<std::string> captions;
    test::OnNextPopup([&](QMenu* menu) {
        captions = test::MenuCaptions(menu);
        menu->close();
    });
    ShowShellContextMenu({a}, true, QPoint(), &fOwner, nullptr);
    EXPECT_EQ(captions, (std::vector<std::string>{"Open", "Copy path", "Properties"}));
}

// Deleting has a visible road: the caller's two commands, with their keys
// shown beside them, between the paths' items and "Properties".
TEST_F(ShellContextMenuTest, TheCallersDeletionCommandsShowWithTheirKeys) {
    std::string a = fTemp.WriteFile("a.txt", "a");
    const TShellMenuDeletion deletion{.MoveToTrash = [this] { fChosen.push_back("trash"); },
                                      .DeletePermanently = [this] { fChosen.push_back("delete"); }};
    for (const char* choice : {"Move to Trash", "Delete Permanently..."}) {
        std::vector<std::string> captions;
        QImage image;
        test::OnNextPopup([&](QMenu* menu) {
            captions = test::MenuCaptions(menu);
            for (QAction* action : menu->actions())
                if (action->text() == "Move to Trash") {
                    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::Key_Delete));
                } else if (action->text() == "Delete Permanently...") {
                    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
                }
            image = menu->grab().toImage();
            test::Choose(menu, choice);
        });
        ShowShellContextMenu({a}, true, fOwner.mapToGlobal(QPoint(10, 10)), &fOwner, &fCallerMenu, deletion);
        EXPECT_EQ(captions, (std::vector<std::string>{"Open in File Manager", "Search here", "-", "Zip", "-",
                                                      "Open", "Copy path", "-", "Move to Trash",
                                                      "Delete Permanently...", "Properties"}));
        if (const char* dir = std::getenv("BH_SCREENSHOT_DIR"))
            image.save(QString::fromUtf8(dir) + "/shell-context-menu-deletion.png");
    }
    EXPECT_EQ(fChosen, (std::vector<std::string>{"trash", "delete"}));
}

} // namespace
} // namespace bh
