/*
 * Opens folders through TUnawaitedWork and counts the openings under way for each path. Each
 * answer first goes to the caller that asked for the folder, then lowers the count, and the last
 * one releases whoever waits for that path.
 */
#include "main/folder_watch_opener.h"

#include "platform/directory_enumerator.h"
#include "platform/mount_table.h"

namespace bh {

TFolderWatchOpener::TFolderWatchOpener(uint32_t answerWithinMs)
    : fOpenings({.Place = TWorkPlace::wpMountThread, .AnswerWithinMs = answerWithinMs}) {}

void TFolderWatchOpener::Open(const std::string& path, TOpenedProc opened) {
    // Counted before the work starts, so that WhenSettled already sees this opening.
    ++fByPath[path].Running;
    fOpenings.Start(
        [path] {
            auto folder = std::make_shared<TUniqueFd>();
            OpenNamedDirectory(path, *folder);
            return folder;
        },
        // Given up (none): the file system did not answer.
        [this, path, opened = std::move(opened)](const std::shared_ptr<TUniqueFd>& folder) {
            // A null pointer means no answer; a pointer to a descriptor that is not open means the
            // folder could not be opened, which still counts as answered.
            opened(folder ? std::move(*folder) : TUniqueFd());
            Opened(path, folder ? TWatchOpening::woAnswered : TWatchOpening::woNoAnswer);
        },
        {.Device = MountPointHoldingResolvedPath(path), .Key = {}});
}

void TFolderWatchOpener::WhenSettled(const std::string& path, TSettledProc settled) {
    auto found = fByPath.find(path);
    if (found == fByPath.end()) {
        settled(TWatchOpening::woAnswered);
        return;
    }
    found->second.Settled.push_back(std::move(settled));
}

void TFolderWatchOpener::Opened(const std::string& path, TWatchOpening opening) {
    auto found = fByPath.find(path);
    // With two openings of a path, the first answer takes the count from 2 to 1 and returns; the
    // second settles, with its own outcome.
    if (found == fByPath.end() || --found->second.Running > 0)
        return;
    std::vector<TSettledProc> settled = std::move(found->second.Settled);
    // The entry goes before the callbacks run, so one that opens the same path again starts a
    // fresh count.
    fByPath.erase(found);
    for (const TSettledProc& each : settled)
        each(opening);
}

} // namespace bh
