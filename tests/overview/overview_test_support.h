#pragma once
// Small scan trees of the overview tests, built in memory with the sizes a
// case names, a saved scan made from a second tree, and a calculation state
// with a still clock and no swap files of the machine.

#include "overview/overview_calculation_state.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace bh::test {

constexpr int64_t kMiB = 1048576;
constexpr int64_t kGiB = 1073741824;

// A tree whose entries are named by paths relative to its root; every file
// states its allocation.
class MemoryTree {
public:
    explicit MemoryTree(const std::string& root = "/data", TNameComparison rule = TNameComparison::Exact,
                        const std::string& mountPoint = "");

    // The folder (made with its parents when missing); "" is the root.
    TIndexedFolder* Folder(const std::string& relative);
    TIndexedFile* File(const std::string& relative, int64_t allocated);
    TIndexedRootFolder* Root() const { return fRoot.get(); }
    std::string PathOf(const std::string& relative) const;

private:
    std::unique_ptr<TIndexedRootFolder> fRoot;
};

// The tree saved as a full artifact and loaded back for comparison.
std::unique_ptr<TSavedScan> SaveAndLoad(const MemoryTree& tree);

// A state over the tree with a clock that stands still and the given swap files.
std::unique_ptr<TOverviewCalculationState> MakeState(const MemoryTree& tree,
                                                     const TSavedScan* reference = nullptr,
                                                     std::vector<std::string> swapFiles = {});

// The paths of rows, in order.
std::vector<std::string> PathsOf(const std::vector<TOverviewEntry>& rows);
// The captions of rows, in order.
std::vector<std::string> CaptionsOf(const std::vector<TOverviewEntry>& rows);

// Tests that log: the diagnostic log goes to a temporary folder.
class OverviewTest : public ::testing::Test {
protected:
    TempFolder fData;
    ScopedEnv fDataHome{"XDG_DATA_HOME", fData.Path()};
};

} // namespace bh::test
