#pragma once
// A scan tree listed from real files in a temporary folder, for the tests
// that read file contents (search and duplicate finding).

#include "scan/disk_tree.h"
#include "scan/scan_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace bh::test {

class DiskTreeTest : public ::testing::Test {
protected:
    std::string Write(const std::string& relative, const std::string& bytes) {
        return fDisk.WriteFile(relative, bytes);
    }
    // Lists the folder into a new tree.
    TIndexedRootFolder* List() {
        fRoot = MakeRoot(fDisk.Path());
        ListFromDisk(fRoot.get());
        return fRoot.get();
    }
    // The entry at a path relative to the root ("a/b.txt").
    TIndexedFile* Entry(const std::string& relative) const {
        TIndexedFile* entry = fRoot.get();
        for (size_t start = 0; entry && start <= relative.size();) {
            size_t slash = std::min(relative.find('/', start), relative.size());
            entry = entry->AsFolder()->FindChild(relative.substr(start, slash - start));
            start = slash + 1;
        }
        return entry;
    }
    std::vector<TIndexedFile*> Entries(std::initializer_list<std::string> relatives) const {
        std::vector<TIndexedFile*> out;
        for (const auto& r : relatives)
            out.push_back(Entry(r));
        return out;
    }

    TempFolder fLogs;
    ScopedEnv fEnv{"XDG_DATA_HOME", fLogs.Path()};
    TempFolder fDisk;
    std::unique_ptr<TIndexedRootFolder> fRoot;
};

} // namespace bh::test
