#pragma once
// The folder tree's watchers open their folders off the UI thread, one at a
// time per file system (the mount that holds the folder), as the folders are
// compared with the disk: opening a folder of a file system that does not
// answer never holds the window, nor the folders of another file system. A
// folder whose file system has not answered within a few seconds gets no
// watcher (it shows what the scan read, and is compared when it opens again).
// The folder comes back open, so that its watch looks at the disk no more.
// UI thread only.

#include "foundation/unawaited_work.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

class TFolderWatchOpener {
public:
    using TOpenedProc = std::function<void(TUniqueFd folder)>;

    explicit TFolderWatchOpener(uint32_t answerWithinMs);

    // Opens the folder at the path, then opened(folder) on the UI thread, the
    // folder not open when it could not be opened or did not answer in time.
    void Open(const std::string& path, TOpenedProc opened);
    bool IsOpening() const { return fOpenings.IsRunning(); }

private:
    TUnawaitedWork<std::shared_ptr<TUniqueFd>> fOpenings;
};

} // namespace bh
