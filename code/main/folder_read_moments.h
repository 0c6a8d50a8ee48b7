#pragma once
// When the folders of the shown scan had their entries read from disk last,
// so that a folder's change time tells whether it changed since: every folder
// of a scan was read after the scan started; a folder read again later, after
// that read began. A moment is the FILETIME ticks of the clock file times are
// stamped with (CurrentFileStampTime), and never later than the read. UI
// thread only.

#include "session/folder_refresh.h"

#include <cstdint>
#include <unordered_map>

namespace bh {

class TIndexedFolder;

class TFolderReadMoments {
public:
    // A new scan starts: each folder it lists is read after `moment`.
    void StartScan(uint64_t moment);
    // The folder is read again from `moment` on: with everything below it,
    // or only its own entries, the subfolders it keeps keeping their moments.
    void ReadAgain(TIndexedFolder* folder, TFolderRefreshScope scope, uint64_t moment);
    // Of the folder itself; 0 while no scan start is known.
    uint64_t Of(const TIndexedFolder* folder) const;
    // Of a subfolder of `parent` with no moment of its own.
    uint64_t OfFoldersBelow(const TIndexedFolder* parent) const;
    // Of a subfolder, given what its parent's subfolders take (OfFoldersBelow).
    uint64_t OfSubfolder(const TIndexedFolder* subfolder, uint64_t belowParent) const;

private:
    struct TMoments {
        uint64_t Own = 0;
        // What the folders below it without a moment of their own take.
        uint64_t Below = 0;
    };

    uint64_t fScanStart = 0;
    // By folder: one freed meanwhile leaves its moments to whichever folder
    // takes its address, which was read later still.
    std::unordered_map<const TIndexedFolder*, TMoments> fMoments;
};

} // namespace bh
