/*
 * Remembers, by device and inode, how a file looked before and after this removal's own unlinks.
 */
#include "fileops/own_unlinks.h"

namespace bh {

void TOwnUnlinks::Record(const TFileStatus& before, const TFileStatus& after) {
    // Looked up before the entry is overwritten, so the original survives several unlinks: change
    // times 10 to 20, then 20 to 30, still give 10.
    const FILETIME original = ChangeTimeBefore(before);
    fFiles[{after.Device, after.Inode}] = {original, after.ChangeTime, after.LinkCount};
}

FILETIME TOwnUnlinks::ChangeTimeBefore(const TFileStatus& found) const {
    auto it = fFiles.find({found.Device, found.Inode});
    if (it == fFiles.end() || it->second.After != found.ChangeTime ||
        it->second.LinksAfter != found.LinkCount)
        return found.ChangeTime;
    return it->second.Original;
}

void TOwnUnlinks::RecordLastLink(const TFileStatus& gone) {
    if (auto it = fFiles.find({gone.Device, gone.Inode}); it != fFiles.end())
        it->second.LinksAfter = 0;
}

int64_t TOwnUnlinks::CountLinkedElsewhere() const {
    int64_t count = 0;
    for (const auto& [identity, file] : fFiles)
        count += file.LinksAfter > 0;
    return count;
}

} // namespace bh
