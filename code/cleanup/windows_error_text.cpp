#include "cleanup/windows_error_text.h"

#include "platform/volume_caches.h"
#include "platform/win32_error.h"

namespace bh {

namespace {

struct TComErrorText {
    HRESULT Code;
    const char* Text;
};

// The component model's codes the handlers return, worded as Windows words them.
constexpr TComErrorText kComErrorTexts[] = {
    {E_FAIL, "Unspecified error"},
    {E_ABORT, "Operation aborted"},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CO_E_CLASSSTRING, "Invalid class string"},
};

constexpr uint32_t kWin32Facility = 0x80070000u;

} // namespace

std::string FormatWindowsError(uint32_t code) {
    for (const TComErrorText& known : kComErrorTexts)
        if (static_cast<uint32_t>(known.Code) == code)
            return known.Text;
    // A Win32 code, alone or as an HRESULT of the Win32 facility.
    const bool win32 = code <= 0xFFFFu || (code & 0xFFFF0000u) == kWin32Facility;
    if (win32 && HasSysErrorMessage(code & 0xFFFFu))
        return SysErrorMessage(code & 0xFFFFu) + ".";
    // The code itself goes to the log with the operation that failed.
    return "The operation failed for a reason the system did not describe.";
}

} // namespace bh
