#pragma once
// CUPS as the print spooler, through libcups. The server is $CUPS_SERVER
// when set (a host[:port] or the path of a local socket), else the one
// libcups chooses (client.conf, then the local socket). The spool folder is
// RequestRoot of cups-files.conf in $CUPS_SERVERROOT (default /etc/cups)
// when that file can be read, else /var/spool/cups. A server that does not
// answer counts as no spooler at all.
//
// Only local queues are of interest: a printer whose printer-type has the
// remote bit is not local. Jobs come from Get-Jobs with all states (what
// cupsGetJobs2 sends, asking also for the printer's state message and
// whether the files are kept); SpoolerJobFromCups turns each into a spooler
// job. Cancelling purges: the job's files and record go at once, so that a
// cancelled job does not stay behind as a retained one.

#include "platform/print_spooler.h"

namespace bh {

IPrintSpoolerPtr MakeCupsPrintSpooler();

} // namespace bh
