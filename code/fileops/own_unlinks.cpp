#include "fileops/own_unlinks.h"

namespace bh {

void TOwnUnlinks::Record(const TFileStatus& before, const TFileStatus& after) {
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

} // namespace bh
