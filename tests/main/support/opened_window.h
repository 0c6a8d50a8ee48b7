#pragma once
// The main window as most window tests open it.

#include "main/widgets/main_window.h"
#include "main/widgets/main_window_services.h"
#include "scan/scan_target.h"

#include <functional>
#include <memory>
#include <string>

namespace bh::test {

// The window's services for a test: an error or a note is shown to nobody,
// and the mount table is not watched.
TMainWindowServices QuietWindowServices();

// Describes scan targets as the program does, the folder as a FAT32 stick's
// mount point (its direct read asks for elevation).
std::function<TScanTarget(const std::string& path)> DescribingAsFat32Stick(const std::string& folder);

// A main window on the folder, shown at a working size, once its first scan ended.
std::unique_ptr<TMainWindow> OpenScannedWindow(const std::string& folder,
                                               const TMainWindowServices& services = QuietWindowServices());

} // namespace bh::test
