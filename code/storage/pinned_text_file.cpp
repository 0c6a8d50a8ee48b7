/*
 * Reads a small text file through the settings file reader and hands back its trimmed content.
 */
#include "storage/pinned_text_file.h"

#include "platform/text.h"
#include "storage/settings_file_reader.h"

namespace bh {

bool ReadPinnedTextFile(const std::string& fileName, int64_t maximumSize, std::string& text) {
    text.clear();
    // Also keeps a negative limit from becoming a huge chunk size in the cast below.
    if (maximumSize < 1)
        return false;
    std::string bytes;
    if (!ReadSettingsFileBytes(fileName,
                               TSettingsFileLimits{.MinimumSize = 1,
                                                   .MaximumSize = maximumSize,
                                                   .ChunkSize = static_cast<size_t>(maximumSize)},
                               {}, bytes))
        return false;
    // A file of blanks passes the size limits but trims to nothing, so the result is false.
    text = Trim(bytes);
    return !text.empty();
}

} // namespace bh
