#pragma once
// Where the ZIP command puts its archive: the name from the selection, and
// the Desktop as the alternative when the planned folder refuses it.

#include <string>
#include <vector>

namespace bh {

// The archive for the selected paths (before it is made unique): one
// entry's own path, else the first entry's folder followed by that folder's
// name ("Archived Folder" for "/"); then the last name's extension (from its
// last "."; a leading "." starts none) becomes ".zip", or ".zip" is added.
// "/docs/report.docx" gives "/docs/report.zip", two files of "/docs" give
// "/docs/docs.zip", a folder "Release 1.2" gives "Release 1.zip".
std::string MakeZipArchiveName(const std::vector<std::string>& paths);

// The folder the entries of the archive are named from: the first path's folder.
std::string GetZipRootFolder(const std::vector<std::string>& paths);

// The Desktop folder and the archive's file name, made unique; "" when the
// Desktop folder cannot be determined.
std::string GetDesktopZipFileName(const std::string& zipFileName);

// True when the folder of `alternative` lies in one of the selected folders
// (symbolic links resolved on both sides).
bool IsDesktopInsideSelection(const std::string& alternative,
                              const std::vector<std::string>& selectedFolders);

} // namespace bh
