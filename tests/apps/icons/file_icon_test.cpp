/*
 * These tests turn a path on disk into icon data. They cover the choice of a folder's main
 * executable, the reading of icons and images, the fallback to the stock icon and the stop at
 * shutdown. Each test writes its files into the fixture's own folder and hands a file source to
 * the resolver, which answers through the kind and data arguments. A source that
 * TryResolveFileIcon refuses still gets an icon from ResolveInstalledAppIconData.
 */
#include "apps/icons/file_icon.h"
#include "apps/icons/icon_files.h"
#include "apps/icons/icon_resolver.h"
#include "icons_test_support.h"
#include "support/plain_ui_loop_test.h"

#include <gtest/gtest.h>

namespace bh::test {
namespace {

class FileIconTest : public PlainUiLoopTest {
protected:
    TempFolder fFolder;
};

TEST_F(FileIconTest, MainExecutableOfAFolder) {
    fFolder.WriteFile("Game/Update.exe", "MZ");
    fFolder.WriteFile("Game/unins000.exe", "MZ");
    fFolder.WriteFile("Game/MyApp.EXE", "MZ");
    fFolder.WriteFile("Game/readme.txt", "");
    fFolder.WriteFile("Game/Sub/MyApp.exe", "MZ");
    const std::string game = fFolder / "Game";
    // Neither the space nor the case of the name or extension prevents the match, and the file of
    // the same name in Sub is not the one chosen.
    EXPECT_EQ(FindMainExecutable(game, "My App"), game + "/MyApp.EXE");
    EXPECT_EQ(FindMainExecutable(game, "MyApp Launcher"), game + "/MyApp.EXE");
    // Without a name: the first in listing order that is not update or uninstall.
    std::string first;
    for (const std::string& name : ListFolderNames(game, TListedKind::Files))
        if (first.empty() && name != "Update.exe" && name != "readme.txt")
            first = game + "/" + name;
    EXPECT_EQ(FindMainExecutable(game, ""), first);
    fFolder.WriteFile("Updater/Update.exe", "MZ");
    // An updater is passed over only while there is something else to take. Here it is the sole
    // executable, so it is the answer even though the name does not match.
    EXPECT_EQ(FindMainExecutable(fFolder / "Updater", "x"), fFolder / "Updater/Update.exe");
    EXPECT_EQ(FindMainExecutable(fFolder / "Game/Sub/Missing", "x"), "");
    EXPECT_EQ(NormalizeExecutableName("My-App 2 (x64).exe"), "myapp2x64exe");
}

TEST_F(FileIconTest, ExecutablesIconsAndImages) {
    if (!HaveResourceTools())
        GTEST_SKIP() << "binutils-mingw-w64 and icoutils are not installed";
    const ResourceDll dll = BuildIconDll(fFolder, {QColor(10, 200, 10)});
    fFolder.WriteFile("App/Tool.exe", ReadBytes(dll.DllPath));
    const std::string png = fFolder.WriteFile("logo.PNG", EncodeImage(SolidImage(20, 20, Qt::blue), "PNG"));
    const struct {
        // Index 0 asks for the first icon group and a negative index for the resource id, so -7
        // means id 7. BuildIconDll makes both groups from one icon file, so the same bytes are
        // expected for either.
        std::string Path;
        int32_t Index;
        TInstalledAppIconDataKind Kind;
        std::string Data;
    } cases[] = {
        {dll.DllPath, 0, aiidIcon, ReadBytes(dll.IcoPath)},
        {dll.DllPath, -7, aiidIcon, ReadBytes(dll.IcoPath)},
        {fFolder / "App", 0, aiidIcon, ReadBytes(dll.IcoPath)}, // its one executable
        {dll.IcoPath, 0, aiidIcon, ReadBytes(dll.IcoPath)},
        {png, 0, aiidSmartImage, ReadBytes(png)},
    };
    for (const auto& c : cases) {
        // No case expects this starting value, so a resolver that leaves the kind unset fails the
        // comparison below.
        TInstalledAppIconDataKind kind = aiidPixels;
        std::string data;
        EXPECT_TRUE(TryResolveFileIcon(CreateFileIconSource(c.Path, c.Index, "Tool"), 32, {}, kind, data))
            << c.Path;
        EXPECT_EQ(kind, c.Kind) << c.Path;
        EXPECT_EQ(data, c.Data) << c.Path;
    }
}

TEST_F(FileIconTest, UnusableFilesFallBackToTheStockIcon) {
    fFolder.WriteFile("empty.exe", "");
    fFolder.WriteFile("text.exe", "MZ but nothing else");
    // One byte over the limit, so the size alone is enough to refuse the file.
    fFolder.WriteFile("big.png", std::string(kMaxIconFileSize + 1, 'x'));
    for (const std::string& path : {fFolder / "empty.exe", fFolder / "text.exe", fFolder / "big.png",
                                    std::string("\\\\server\\share\\app.exe"), fFolder / "missing.exe"}) {
        TInstalledAppIconDataKind kind = aiidPixels;
        std::string data;
        EXPECT_FALSE(TryResolveFileIcon(CreateFileIconSource(path, 0, "App"), 32, {}, kind, data)) << path;
        EXPECT_TRUE(data.empty());
        ASSERT_TRUE(ResolveInstalledAppIconData(CreateFileIconSource(path, 0, "App"), 32, {}, kind, data));
        EXPECT_EQ(kind, aiidIcon);
        const std::vector<QImage> images = ReadIcoImages(data);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width(), 32);
    }
    EXPECT_NE(Log().find("Using the stock application icon for: App"), std::string::npos);
}

TEST_F(FileIconTest, ShutdownStopsTheResolutionEarly) {
    const std::string png = fFolder.WriteFile("logo.png", EncodeImage(SolidImage(20, 20, Qt::blue), "PNG"));
    // The flag is set before the call. The image itself is readable, so the refusal comes from the
    // flag.
    std::atomic<bool> shuttingDown{true};
    TInstalledAppIconDataKind kind = aiidPixels;
    std::string data;
    EXPECT_FALSE(TryResolveFileIcon(CreateFileIconSource(png, 0, ""), 32, {.ShuttingDown = &shuttingDown},
                                    kind, data));
}

} // namespace
} // namespace bh::test
