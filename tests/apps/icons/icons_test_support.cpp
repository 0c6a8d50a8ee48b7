/*
 * These helpers make the images, icon files and DLLs that the icon tests read, and take icons
 * apart again for comparison. Qt needs an application object for its plug-ins, so one is set up
 * before the first test and removed after the last. BuildIconDll chains the steps from coloured
 * squares to PNG files, an icon file, a compiled resource and a linked DLL, all left in the
 * caller's folder. Failures inside the helpers are reported as test failures, but the helpers
 * still return.
 */
#include "icons_test_support.h"

#include "platform/file_system.h"
#include "support/run_tool.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace bh::test {
namespace {

// One QGuiApplication for the program: image plug-ins and the palette.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The 0 keeps a platform that is already set in the environment. Qt reads the variable
        // while the application is constructed, so this must come first.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        fApplication = std::make_unique<QGuiApplication>(fArgc, fArgv);
    }
    void TearDown() override { fApplication.reset(); }

private:
    // QGuiApplication keeps references to the count and the argument array, so both are members
    // that outlive it.
    int fArgc = 1;
    char fName[16] = "apps_icons";
    char* fArgv[2] = {fName, nullptr};
    std::unique_ptr<QGuiApplication> fApplication;
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const gGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

void PutU16(std::string& out, int value) {
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8 & 0xFF));
}

// A GIF of the image's first pixel's colour: LZW codes of 3 bits, a clear code
// before every two pixels, so that the code width never grows.
std::string EncodeSolidGif(const QImage& image) {
    const QColor color = image.pixelColor(0, 0);
    std::string gif = "GIF89a";
    PutU16(gif, image.width());
    PutU16(gif, image.height());
    // The flag byte announces the global table; the two zeros are the background index and the
    // pixel aspect ratio.
    gif += std::string{char(0x80), 0, 0}; // a global table of 2 colours
    gif += std::string{char(color.red()), char(color.green()), char(color.blue()), 0, 0, 0};
    gif += ',';
    PutU16(gif, 0);
    PutU16(gif, 0);
    PutU16(gif, image.width());
    PutU16(gif, image.height());
    // With a minimum code size of 2, codes start at 3 bits, 4 is the clear code and 5 ends the
    // data.
    gif += std::string{0, 2}; // no local table; minimum code size 2
    std::string codes;
    uint32_t bits = 0, count = 0;
    // Codes are packed from the lowest bit up. The codes 4, 0, 0 fill nine bits: byte 04 goes out
    // and one bit waits for the next code.
    const auto put = [&](uint32_t code) {
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            codes.push_back(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    const int pixels = image.width() * image.height();
    for (int i = 0; i < pixels; ++i) {
        // After a clear the first pixel adds no table entry and the second adds entry 6. Codes
        // would widen to 4 bits once entry 7 was added, so clearing after every two pixels
        // prevents it.
        if (i % 2 == 0)
            put(4);
        put(0);
    }
    put(5);
    // The last code may end inside a byte; the unused high bits stay zero.
    if (count > 0)
        codes.push_back(char(bits & 0xFF));
    // A block's length is stored in one byte, so longer data is split into pieces of at most 255.
    for (size_t at = 0; at < codes.size(); at += 255) {
        const std::string block = codes.substr(at, 255);
        gif.push_back(char(block.size()));
        gif += block;
    }
    // An empty block ends the image data and the semicolon ends the file.
    gif += std::string{0, ';'};
    return gif;
}

} // namespace

QImage SolidImage(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

std::string EncodeImage(const QImage& image, const char* format) {
    if (std::string_view(format) == "GIF")
        return EncodeSolidGif(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

const std::string& OversizedPng() {
    static const std::string bytes = EncodeImage(SolidImage(2000, 2000, QColor(200, 40, 40)), "PNG");
    return bytes;
}

bool HaveResourceTools() {
    // The shell looks the tools up, because command is built into it and is not a program of its
    // own.
    for (const char* tool : {"x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-ld", "icotool", "wrestool"})
        if (RunTool({"sh", "-c", std::string("command -v ") + tool}).ExitCode != 0)
            return false;
    return true;
}

ResourceDll BuildIconDll(const TempFolder& folder, const std::vector<QColor>& colors) {
    std::vector<std::string> icotool = {"icotool", "-c", "-o", folder / "app.ico"};
    const int sizes[] = {16, 32, 48};
    // Colours repeat when fewer than three are given: with two, the 48 pixel image takes the first
    // again. The list must not be empty, since its size is the divisor.
    for (size_t i = 0; i < 3; ++i) {
        const std::string png = folder / ("icon" + std::to_string(sizes[i]) + ".png");
        EXPECT_TRUE(
            SolidImage(sizes[i], sizes[i], colors[i % colors.size()]).save(QString::fromStdString(png)));
        icotool.push_back(png);
    }
    ToolResult result = RunTool(icotool);
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    // The script names the icon file without a folder, so windres needs the include folder below
    // to find it.
    folder.WriteFile("app.rc", "MAINICON ICON \"app.ico\"\n7 ICON \"app.ico\"\n");
    result =
        RunTool({"x86_64-w64-mingw32-windres", "--preprocessor=cpp", "--preprocessor-arg=-P",
                 "--include-dir=" + folder.Path(), "-O", "coff", folder / "app.rc", "-o", folder / "app.o"});
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    result =
        RunTool({"x86_64-w64-mingw32-ld", "--dll", "-e", "0", "-o", folder / "app.dll", folder / "app.o"});
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    return {folder / "app.dll", folder / "app.ico"};
}

std::string WrestoolGroupIcon(const std::string& dllPath, const std::string& name) {
    // The path travels as an argument in $0 and needs no quoting. The name becomes part of the
    // command text, so it must be plain. Error messages are dropped to keep them out of the icon
    // bytes.
    const ToolResult result =
        RunTool({"sh", "-c", "wrestool -x -t14 -n" + name + " \"$0\" 2>/dev/null", dllPath});
    EXPECT_EQ(result.ExitCode, 0);
    return result.Output;
}

std::vector<QImage> ReadIcoImages(const std::string& icoBytes) {
    QByteArray bytes = QByteArray::fromStdString(icoBytes);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ico");
    std::vector<QImage> images;
    // The reader starts at the first image, so only later ones need a jump. Bytes that are no icon
    // file give an empty list, which is why callers check the count first.
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        images.push_back(reader.read());
    }
    return images;
}

std::string ReadBytes(const std::string& path) {
    // A file that cannot be read gives the same empty string as an empty file.
    return ReadFileBytes(path).value_or("");
}

} // namespace bh::test
