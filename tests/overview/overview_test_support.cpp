/*
 * Builds the input of the overview tests without touching a disk and reduces the results to
 * something easy to compare. A test fills a MemoryTree by relative paths, and missing folders
 * appear on the way. MakeState then wraps the tree for the calculation, optionally with a
 * reference scan that SaveAndLoad has made from another tree.
 */
#include "overview/overview_test_support.h"

#include "foundation/memory_stream.h"
#include "scan/scan_fixture.h"

namespace bh::test {

// Each tree carries the same serial number, so two trees never differ in it.
MemoryTree::MemoryTree(const std::string& root, TNameComparison rule, const std::string& mountPoint)
    : fRoot(std::make_unique<TIndexedRootFolder>(
          TScanTarget{.RootPath = root, .MountPoint = mountPoint, .SerialNumber = 0x4242}, rule)) {}

// An empty path gives the root itself.
TIndexedFolder* MemoryTree::Folder(const std::string& relative) {
    TIndexedFolder* folder = fRoot.get();
    size_t position = 0;
    while (position < relative.size()) {
        size_t end = relative.find('/', position);
        if (end == std::string::npos)
            end = relative.size();
        const std::string name = relative.substr(position, end - position);
        TIndexedFile* child = folder->FindChild(name);
        folder = child && child->IsFolder() ? child->AsFolder() : AddFolder(folder, name);
        // Steps over the slash. After the last part this is one past the end: for "a/b" it goes 0,
        // 2, 4, hence the "<" in the loop condition.
        position = end + 1;
    }
    return folder;
}

// The one size serves as both of the file's sizes.
TIndexedFile* MemoryTree::File(const std::string& relative, int64_t allocated) {
    const size_t slash = relative.rfind('/');
    TIndexedFolder* folder = slash == std::string::npos ? fRoot.get() : Folder(relative.substr(0, slash));
    return AddFile(folder, slash == std::string::npos ? relative : relative.substr(slash + 1), allocated,
                   allocated);
}

std::string MemoryTree::PathOf(const std::string& relative) const {
    const std::string root = fRoot->GetFullPath();
    if (relative.empty())
        return root;
    // A root of "/" already ends in the slash; adding another would give "//srv".
    return root == "/" ? "/" + relative : root + "/" + relative;
}

std::unique_ptr<TSavedScan> SaveAndLoad(const MemoryTree& tree) {
    TMemoryStream stream;
    TSavedScan::SaveScan(tree.Root(), stream, {});
    // Saving leaves the position behind the written data; loading must start at the beginning.
    stream.SetPosition(0);
    auto saved = std::make_unique<TSavedScan>();
    saved->LoadScan(stream);
    return saved;
}

std::unique_ptr<TOverviewCalculationState> MakeState(const MemoryTree& tree, const TSavedScan* reference,
                                                     std::vector<std::string> swapFiles) {
    // The clock stands still at zero, so no result depends on elapsed time.
    return std::make_unique<TOverviewCalculationState>(
        tree.Root(), TOverviewStateSettings{.Reference = reference,
                                            .SwapFiles = std::move(swapFiles),
                                            .Ticks = [] { return uint32_t{0}; }});
}

// Keeps the order of the rows, so a test can check the sorting too.
std::vector<std::string> PathsOf(const std::vector<TOverviewEntry>& rows) {
    std::vector<std::string> paths;
    for (const TOverviewEntry& row : rows)
        paths.push_back(row.Path);
    return paths;
}

std::vector<std::string> CaptionsOf(const std::vector<TOverviewEntry>& rows) {
    std::vector<std::string> captions;
    for (const TOverviewEntry& row : rows)
        captions.push_back(row.Caption);
    return captions;
}

} // namespace bh::test
