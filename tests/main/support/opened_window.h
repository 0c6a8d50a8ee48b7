#pragma once
// The main window as most window tests open it.

#include "main/widgets/main_window.h"
#include "main/widgets/main_window_services.h"

#include <memory>
#include <string>

namespace bh::test {

// The window's services for a test: an error or a note is shown to nobody,
// and the mount table is not watched.
TMainWindowServices QuietWindowServices();

// A main window on the folder, shown at a working size, once its first scan ended.
std::unique_ptr<TMainWindow> OpenScannedWindow(const std::string& folder,
                                               const TMainWindowServices& services = QuietWindowServices());

} // namespace bh::test
