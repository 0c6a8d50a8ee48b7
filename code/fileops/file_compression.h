#pragma once
// Setting the compressed attribute of selected files and folders, and of
// everything below the folders, safely: every target is reached through
// pinned folders and symbolic links are refused, never followed.

#include "fileops/file_error_func.h"
#include "foundation/progress_callback.h"
#include "foundation/safe_directory_tree.h"
#include "platform/exceptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

enum : uint16_t {
    COMPRESSION_FORMAT_NONE = 0,
    COMPRESSION_FORMAT_DEFAULT = 1,
};

BH_DECLARE_EXCEPTION(ECompressionNotSupported, Exception);
inline constexpr char kCompressionNotSupportedText[] = "This file system does not compress files.";

// Compresses (or decompresses) every target of `paths` in order. Compressing
// raises ECompressionNotSupported (kCompressionNotSupportedText) before
// anything is listed or changed when a path lies on a file system that does
// not compress files. A target
// that fails is offered to OnError (true goes on, false stops); without
// OnError its error propagates. Returns the targets changed, up to the point
// of a cancellation or a stop; Progress is required. An error of the collection other than a
// cancellation propagates before anything is changed.
std::vector<std::string> SetFileCompression(const std::vector<std::string>& paths, bool compress,
                                            const IProgressCallbackPtr& progress,
                                            const TFileErrorFunc& onError);

// Appends Path when it is a file; when it is a folder, the folder, then every
// file and then every folder below it (walked safely). Anything else is
// ignored.
void CollectCompressionTargets(const std::string& path, std::vector<std::string>& targets,
                               const TIsCancelledFunc& isCancelled);

// Sets the compression state of one file or folder: `format` is
// COMPRESSION_FORMAT_DEFAULT or COMPRESSION_FORMAT_NONE. Raises EInOutError
// for a symbolic link on the way ("Refusing to ..."), Exception when the path
// does not exist, EOSError when the file system refuses.
void SetPathCompression(const std::string& path, uint16_t format);

} // namespace bh
