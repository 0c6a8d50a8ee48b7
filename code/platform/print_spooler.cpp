/*
 * Keeps one shared spooler behind a lock, made on first request, which an installation object
 * swaps out and later restores.
 */
#include "platform/print_spooler.h"

#include "platform/cups_print_spooler.h"

#include <mutex>
#include <utility>

namespace bh {

namespace {

std::mutex gSpoolerLock;
IPrintSpoolerPtr gSpooler;

} // namespace

IPrintSpoolerPtr GetPrintSpooler() {
    std::lock_guard lock(gSpoolerLock);
    if (!gSpooler)
        gSpooler = MakeCupsPrintSpooler();
    return gSpooler;
}

TPrintSpoolerInstallation::TPrintSpoolerInstallation(IPrintSpoolerPtr spooler) {
    std::lock_guard lock(gSpoolerLock);
    // This is null when no spooler was made yet; putting null back lets the next GetPrintSpooler
    // make one. Nested installations must end in reverse order.
    fPrevious = std::exchange(gSpooler, std::move(spooler));
}

TPrintSpoolerInstallation::~TPrintSpoolerInstallation() {
    std::lock_guard lock(gSpoolerLock);
    gSpooler = std::move(fPrevious);
}

std::string TrimSpoolerText(std::string text) {
    // "Out of paper. \r\n" becomes "Out of paper".
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace bh
