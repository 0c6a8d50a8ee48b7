#pragma once
// Images, icons and resource-only DLLs made for the icon tests: images are
// written by Qt, icon files by icotool and DLLs by the MinGW resource
// compiler and linker, so the readers meet the real formats.

#include "support/temp_folder.h"

#include <QColor>
#include <QImage>
#include <string>
#include <vector>

namespace bh::test {

// An image of one colour.
QImage SolidImage(int width, int height, QColor color);
// The image's bytes in the format ("PNG", "JPEG", "BMP"; "GIF", which Qt
// reads but does not write, is written here for images of one colour).
std::string EncodeImage(const QImage& image, const char* format);

// A real PNG of 2000 x 2000 pixels, made once for the program.
const std::string& OversizedPng();

// True when windres, ld, icotool and wrestool are installed.
bool HaveResourceTools();

// A resource-only DLL whose icon groups are, in order, "MAINICON" and id 7,
// each of three images (16, 32 and 48 pixels) in the colours given.
struct ResourceDll {
    std::string DllPath;
    std::string IcoPath; // the icon file the groups were made from
};
ResourceDll BuildIconDll(const TempFolder& folder, const std::vector<QColor>& colors);

// What wrestool extracts of the group (type 14) with that name.
std::string WrestoolGroupIcon(const std::string& dllPath, const std::string& name);

// Every image of an .ico file as Qt reads it.
std::vector<QImage> ReadIcoImages(const std::string& icoBytes);

std::string ReadBytes(const std::string& path);

} // namespace bh::test
