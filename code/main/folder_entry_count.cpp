#include "main/folder_entry_count.h"

#include "platform/directory_enumerator.h"

namespace bh {

int64_t CountFolderEntries(const std::string& path, std::string& failure) {
    TUniqueFd folder;
    DWORD error = OpenNamedDirectory(path, folder);
    if (error == ERROR_SUCCESS) {
        TDirectoryEnumerator enumerator;
        error = enumerator.List(folder.Get());
        if (error == ERROR_SUCCESS)
            return static_cast<int64_t>(enumerator.Entries().size());
    }
    failure = "EOSError: " + SysErrorMessage(error);
    return -1;
}

} // namespace bh
