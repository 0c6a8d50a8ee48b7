#pragma once
// A print spooler of our own in one JSON file, for tests that need no CUPS
// server: its spool folder, its queues and their jobs, kept as the spooler
// reports them. Reading the file is asking the spooler; cancelling a job
// removes it from the file. Without the file there is no spooler.

#include "platform/print_spooler.h"
#include "platform/win32_error.h"

#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct TFilePrintQueue {
    TSpoolerPrinter Printer;
    bool Unreadable = false; // reading its jobs fails
    std::vector<TSpoolerJob> Jobs;
};

struct TFilePrintSpoolerState {
    std::string SpoolDirectory;
    std::vector<TFilePrintQueue> Queues;
};

// ERROR_BADDB for text that is not such a file.
DWORD ParseFilePrintSpoolerState(std::string_view text, TFilePrintSpoolerState& state);
DWORD LoadFilePrintSpoolerState(const std::string& path, TFilePrintSpoolerState& state);
DWORD SaveFilePrintSpoolerState(const std::string& path, const TFilePrintSpoolerState& state);

IPrintSpoolerPtr MakeFilePrintSpooler(std::string path);

} // namespace bh
