#pragma once
// What a removal did itself to the files it took one link of: a file with
// several links keeps the others, whose link count and change time that
// unlink moved. For the rest of the same removal those two are no change of
// the file's, so that a later link of it (below the same item, or another
// item that is a link of it) goes as its first link did.

#include "platform/file_status.h"
#include "platform/file_time.h"

#include <cstdint>
#include <map>
#include <utility>

namespace bh {

class TOwnUnlinks {
public:
    // `before`: the file as found just before one of its links went;
    // `after`: the status of its inode right after.
    void Record(const TFileStatus& before, const TFileStatus& after);
    // The change time the file had before this removal unlinked any link of
    // it, when nothing but those unlinks changed it since; else its own.
    FILETIME ChangeTimeBefore(const TFileStatus& found) const;
    // The last link of the file `gone` went, in this removal.
    void RecordLastLink(const TFileStatus& gone);
    // The files this removal took a link of whose other links it left:
    // their blocks did not come free.
    int64_t CountLinkedElsewhere() const;

private:
    struct TUnlinked {
        FILETIME Original{};
        FILETIME After{};
        uint32_t LinksAfter = 0;
    };
    std::map<std::pair<uint64_t, uint64_t>, TUnlinked> fFiles;
};

} // namespace bh
