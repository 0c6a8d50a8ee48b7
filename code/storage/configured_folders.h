#pragma once
// Folders that other programs' settings name, made into paths of a row
// safely: a configured value never makes a user's base or known folder, a
// temporary folder, a drive root, or a folder that contains any of these,
// part of a row; and a path inside a Downloads folder is noted in the row's
// detail as counted in the Downloads row too.

#include "storage/collected_paths.h"
#include "storage/consumer_analysis.h"

#include <string>
#include <vector>

namespace bh {

// "; also included in the Downloads row", once, when the path lies within a
// user's Downloads folder.
void NoteDownloadsOverlap(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                          const std::string& path);

// The path (already normalised) is one of the user's protected folders or
// contains one. An empty path never is.
bool IsProtectedFolderPath(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                           const std::string& path);

// The value, normalised against the base folder and the user's home, is one
// of the user's protected folders or contains one. Empty values never are.
bool IsProtectedConfiguredFolder(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                                 const std::string& value, const std::string& baseFolder);

// Counts the scanned folder at a normalised path, with the Downloads note.
void AddScannedFolderPath(const TConsumerAnalysis& analysis, TConsumerStorageBuilder& builder,
                          const std::string& path);

// Counts the scanned folder the value names, with the Downloads note.
void AddConfiguredFolder(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                         TConsumerStorageBuilder& builder, const std::string& value,
                         const std::string& baseFolder);
// The same unless the value is protected.
void AddConfiguredFolderIfAllowed(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                                  TConsumerStorageBuilder& builder, const std::string& value,
                                  const std::string& baseFolder);

// The raw values that are not protected, sorted under the scan's rule, each
// once. The check is asked per value.
std::vector<std::string> FilterConfiguredPaths(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                                               const TPathList& values, const std::string& baseFolder);

// Counts the outermost of many configured folders and files in one walk of
// the scan tree: a configured path inside another one adds nothing, and a
// configured path may name a single file (a one-file torrent).
void AddConfiguredFolders(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                          TConsumerStorageBuilder& builder, const std::vector<std::string>& values,
                          const std::string& baseFolder);

} // namespace bh
