#pragma once
// The empty archive a ZIP command begins with, named and made off the UI
// thread (its folder may lie on a mount that does not answer); when it cannot
// be made beside the selection, the Desktop's name for it. An archive made
// that the command never took (it was cancelled, or could not start) goes
// again, on a thread of its own.

#include "fileops/new_zip_file.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// Where the archive goes: beside the selection under a name made unique, or
// at the Desktop's name already chosen.
enum class TZipArchivePlace { zapBesideSelection, zapDesktop };

struct TNewZipArchive {
    TNewZipArchive() = default;
    TNewZipArchive(const TNewZipArchive&) = delete;
    TNewZipArchive& operator=(const TNewZipArchive&) = delete;
    ~TNewZipArchive();

    // The name tried.
    std::string Path;
    // The file made, or why it could not be.
    std::optional<TZipFileIdentity> Made;
    std::string Failure;
    // Failed beside the selection: the Desktop's name ("" when none or the
    // same), and whether the Desktop lies in a selected folder.
    std::string Alternative;
    bool DesktopInsideSelection = false;
    // The command packs into it: it stays.
    std::atomic<bool> Taken{false};
};

// Off the UI thread: names and makes the archive.
std::shared_ptr<TNewZipArchive> MakeNewZipArchive(const std::string& name,
                                                  const std::vector<std::string>& selectedFolders,
                                                  TZipArchivePlace place);

} // namespace bh
