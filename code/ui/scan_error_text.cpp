#include "ui/scan_error_text.h"

#include "platform/win32_error.h"
#include "scan/scan_error.h"

namespace bh {

std::string FormatScanErrorText(uint32_t code) {
    if (code == kUnexpectedlyEmptyScanError)
        return "Scan returned no files or folders even though the location appears to contain entries.\r\n"
               "Please review diagnostic.log for details.";
    if (HasSysErrorMessage(code))
        return SysErrorMessage(code);
    // Words, never the number: the scan's log keeps that.
    return DescribeFailureCause(static_cast<HRESULT>(code));
}

} // namespace bh
