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
#include <unordered_map>
#include <vector>

namespace bh {

// How the last opening of a folder ended.
enum class TWatchOpening : uint8_t {
    // The file system answered: the folder's watcher started, or could not.
    woAnswered,
    // The file system did not answer in time: no watcher.
    woNoAnswer,
};

class TFolderWatchOpener {
public:
    using TOpenedProc = std::function<void(TUniqueFd folder)>;
    using TSettledProc = std::function<void(TWatchOpening opening)>;

    explicit TFolderWatchOpener(uint32_t answerWithinMs);

    // Opens the folder at the path, then opened(folder) on the UI thread, the
    // folder not open when it could not be opened or did not answer in time.
    void Open(const std::string& path, TOpenedProc opened);
    // settled() once no opening of the folder is on its way (at once when
    // none is), after the opened() of the last: from then on a change in the
    // folder reaches its watcher, if it has one.
    void WhenSettled(const std::string& path, TSettledProc settled);
    bool IsOpening() const { return fOpenings.IsRunning(); }

private:
    struct TOpenings {
        int32_t Running = 0;
        std::vector<TSettledProc> Settled;
    };
    void Opened(const std::string& path, TWatchOpening opening);

    std::unordered_map<std::string, TOpenings> fByPath;
    // Last: its answers, which use the rest, end first.
    TUnawaitedWork<std::shared_ptr<TUniqueFd>> fOpenings;
};

} // namespace bh
