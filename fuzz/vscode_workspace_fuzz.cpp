// VS Code's list of recently opened folders, its workspace files, and the
// file URIs both hold.
#include "storage/vscode_file_uri.h"
#include "storage/vscode_state_json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Both forms decode into the same string. The second call may find the first one's path in it, so
// a refusal must clear the output, not just leave it alone.
void CheckUri(const std::string& uri) {
    std::string path;
    // The root "/" may end in a slash; a longer path such as "/a/" may not.
    if (bh::DecodeFileUri(uri, bh::TFileUriForm::Posix, path)) {
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
            (path.size() > 1 && path.back() == '/'))
            __builtin_trap();
    } else if (!path.empty()) {
        __builtin_trap();
    }
    if (bh::DecodeFileUri(uri, bh::TFileUriForm::Windows, path)) {
        // The shortest path allowed is a drive root such as "C:\". The size is tested first, which
        // keeps the two indexes in range.
        if (path.size() < 3 || path[1] != ':' || path[2] != '\\' || path.find('\0') != std::string::npos)
            __builtin_trap();
    } else if (!path.empty()) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const bh::TRecentlyOpenedEntry& entry : bh::ParseRecentlyOpenedEntries(text, 100)) {
        if (entry.Uri.empty())
            __builtin_trap();
        CheckUri(entry.Uri);
    }
    for (const bh::TWorkspaceFolderEntry& folder : bh::ParseWorkspaceFolderEntries(text)) {
        if (folder.Value.empty())
            __builtin_trap();
        CheckUri(folder.Value);
    }
    // The raw input is tried as a URI as well, so the decoder is reached even when neither list
    // yields an entry.
    CheckUri(std::string(text));
    return 0;
}
