#pragma once
// Packing selected files and folders into a ZIP archive, and reading an
// archive's totals for the summary.

#include "fileops/file_error_func.h"
#include "foundation/progress_callback.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// Creates the folder of FileName with its missing parents and writes the
// 22-byte empty archive (one end-of-central-directory record, all zero),
// replacing a file of that name. Raises EFCreateError.
void CreateEmptyZipFile(const std::string& fileName);

// Packs the selected files and every file below the selected folders (walked
// safely: symbolic links and other file systems are left out) into the
// archive ZipFileName, deflated. An existing archive keeps its entries; an
// entry of the same name is replaced. Entries are named below the deepest
// folder that holds RootFolder (may be empty) and every selected item, with
// "/" between folders. The archive is written to a temporary file beside it
// and put in place only when complete, so a cancelled, abandoned or empty
// run leaves the folder as it was: a new archive never appears and an
// existing one is never changed or deleted.
// A file that fails is offered to OnError (true skips it, false abandons the
// run); without OnError its error propagates. Progress is required. Returns the number of files
// added, 0 when cancelled, abandoned or nothing was added. Raises
// EInOutError when the archive cannot be reserved or written or a folder
// cannot be walked, and for a selected path that does not exist.
int32_t ZipFiles(const std::string& zipFileName, const std::string& rootFolder,
                 const std::vector<std::string>& files, const IProgressCallbackPtr& progress,
                 const TFileErrorFunc& onError);

// The archive's entry count and the sums of its entries' compressed and
// uncompressed sizes (Zip64 sizes where present). False when the archive
// cannot be opened or read.
bool GetZipArchiveTotals(const std::string& zipFileName, int64_t& compressedSize, int64_t& uncompressedSize,
                         int32_t& fileCount);

} // namespace bh
