#include "main/find_files_texts.h"

#include "foundation/size_format.h"
#include "main/drive_capacity.h"

namespace bh {

namespace {

std::string NothingFoundMessage(const std::string& what, const std::string& folder, bool isScanRoot,
                                int32_t skipped, const std::string& higherFolderHint) {
    std::string text = skipped != 0 ? "No " + what + " were found among locally available files in " + folder
                                    : "No " + what + " were found in " + folder;
    if (!isScanRoot)
        text += "\r\n\r\n" + higherFolderHint;
    if (skipped > 0)
        text += "\r\n\r\n" + FormatOnlineOnlySkippedMessage(skipped);
    return text;
}

} // namespace

std::string FileListCaption(size_t fileCount) {
    return FormatCountOf(static_cast<int64_t>(fileCount), "file", "files");
}

std::string FileTypesCaption(size_t typeCount, const std::string& folder) {
    return FormatCountOf(static_cast<int64_t>(typeCount), "file type", "file types") + " in \"" + folder +
           "\"";
}

std::string SearchResultsCaption(const std::string& mask, size_t matchCount, const std::string& folder) {
    return mask + " - " + std::to_string(matchCount) + (matchCount == 1 ? " match" : " matches") +
           " found in " + folder;
}

std::string DuplicateSetsCaption(size_t setCount, const std::string& folder) {
    if (setCount == 0)
        return "No duplicate sets in \"" + folder + "\"";
    return FormatCountOf(static_cast<int64_t>(setCount), "duplicate set", "duplicate sets") + " in \"" +
           folder + "\"";
}

std::string PossibleDuplicatesCaption(size_t setCount) {
    if (setCount == 0)
        return "No possible duplicate sets";
    return FormatCountOf(static_cast<int64_t>(setCount), "possible duplicate set",
                         "possible duplicate sets") +
           " - metadata matches";
}

std::string NoMatchesMessage(const std::string& folder, bool isScanRoot, int32_t skippedOnlineOnlyFileCount) {
    return NothingFoundMessage("matches", folder, isScanRoot, skippedOnlineOnlyFileCount,
                               "You can select a higher level folder to try to search in.");
}

std::string NoDuplicatesMessage(const std::string& folder, bool isScanRoot,
                                int32_t skippedOnlineOnlyFileCount) {
    return NothingFoundMessage("duplicates", folder, isScanRoot, skippedOnlineOnlyFileCount,
                               "You can select a higher level folder to try to search for duplicates in.");
}

} // namespace bh
