#pragma once
// The titles of the overview's eight sections, in the order they stand on screen.

namespace bh {

constexpr const char* kWhatChangedTitle = "WHAT CHANGED";
constexpr const char* kCleanupTitle = "SPACE YOU CAN RECLAIM";
constexpr const char* kReviewTitle = "REVIEW TO FREE UP SPACE";
constexpr const char* kPossibleDuplicatesTitle = "POSSIBLE DUPLICATES";
constexpr const char* kInstalledAppsTitle = "LARGE INSTALLED APPS";
constexpr const char* kLargestFoldersTitle = "LARGEST FOLDERS";
constexpr const char* kLargeFilesTitle = "UNUSUALLY LARGE FILES";
constexpr const char* kSystemManagedTitle = "SYSTEM-MANAGED SPACE";

} // namespace bh
