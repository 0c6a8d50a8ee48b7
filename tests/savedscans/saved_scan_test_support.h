#pragma once
// What the saved-scan tests share: a private diagnostic log, files in a
// temporary folder, and the comparison of a current entry with its saved one.

#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {
class TIndexedFile;
class TIndexedRootFolder;
} // namespace bh

namespace bh::test {

// The log and the saved-scans folder go below a temporary folder.
class SavedScanTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) const {
        return fFolder.WriteFile(name, bytes);
    }
    // The diagnostic log's lines of a category so far.
    std::string LogText() const;

    TempFolder fData;
    ScopedEnv fEnv{"XDG_DATA_HOME", fData.Path()};
    TempFolder fFolder;
};

std::string ReadBytes(const std::string& path);
// Upper-case hexadecimal, two digits a byte.
std::string HexOf(std::string_view bytes);

// A folder scanned as the program scans it, on its own volume.
std::unique_ptr<TIndexedRootFolder> ScanFolder(const std::string& path);
// Every folder and file of a tree, the root first.
std::vector<TIndexedFile*> AllEntries(TIndexedRootFolder& root);

// Every stored field of a current entry equals its saved counterpart's.
void ExpectSameStoredFields(const TIndexedFile& current, const TIndexedFile* saved);

} // namespace bh::test
