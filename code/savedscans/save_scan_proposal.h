#pragma once
// What the Save Scan command proposes and where it saves: the saved-scans
// folder (created when missing), the proposed display name and the proposed
// file name of a scan.

#include "platform/file_time.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace bh {

// The longest file name the file systems take, in bytes.
constexpr size_t kMaxFileNameBytes = 255;
// The most UTF-16 code units a display name keeps.
constexpr size_t kMaxDisplayNameUnits = 255;

// GetSavedScansFolder, created with every missing parent; asked afresh by
// every caller. The folder may lie on a mount that does not answer: never on
// the UI thread, which names the folder with GetSavedScansFolder alone.
std::string GetSavedScanFolder();
// Creates the folder with every missing parent; raises when it cannot.
void CreateSavedScanFolder(const std::string& folder);

// "<root> - <short date> <short time>".
std::string ProposeSavedScanDisplayName(const std::string& rootPath, TDateTime now);

// "<folder>/yyyy-mm-dd-hh-nn-ss-<root with every "/" as "-">.scan"; the root
// part is cut so that the file name fits 255 bytes, never inside a UTF-8
// character.
std::string ProposeSavedScanFileName(const std::string& folder, const std::string& rootPath,
                                     const TSystemTime& now);

// The longest start of the text of at most MaxBytes bytes that does not end
// inside a UTF-8 character.
std::string_view Utf8PrefixOfBytes(std::string_view text, size_t maxBytes);

// The file is the folder itself or lies below it (names compare exactly;
// trailing "/" do not count).
bool IsInSavedScansFolder(const std::string& fileName, const std::string& folder);

} // namespace bh
