#pragma once
// The archive file under libzip: read from its folder's descriptor and, when
// written, written whole into a new temporary file beside it that replaces
// it by a rename only once complete. A write that fails or is abandoned
// removes the temporary file and leaves the folder as it was; no file that
// existed before is ever deleted. Used by the ZIP writer and reader only.

#include "platform/safe_directory_path_pin.h"
#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <memory>
#include <string>
#include <zip.h>

namespace bh {

// Pins the archive's folder and opens the archive with libzip over it,
// never following a symbolic link; the pin must outlive the archive. When
// `writable` a missing archive opens empty, else it is an error. Raises
// EInOutError: `failureText` ("Could not reserve ZIP file") with the
// system's text when the folder or the file cannot be opened, "Could not
// open ZIP file" with libzip's text when the file is no archive.
zip_t* OpenZipArchive(const std::string& archivePath, bool writable, const std::string& failureText,
                      std::unique_ptr<TSafeDirectoryPathPin>& pin);

// The Win32 code of a libzip error: its errno mapped, else ERROR_GEN_FAILURE.
DWORD Win32ErrorFromZipError(zip_error_t* error);

} // namespace bh
