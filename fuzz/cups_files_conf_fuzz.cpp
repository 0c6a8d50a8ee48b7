// The spool folder named by a cups-files.conf text.
#include "platform/cups_job_fields.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> folder = bh::FindCupsRequestRoot(text);
    // The value comes from one line of the text.
    if (folder && (folder->size() > size || folder->find('\n') != std::string::npos))
        __builtin_trap();
    return 0;
}
