/*
 * Measures the space SQL Server's database files take in a scanned tree and returns one row per
 * instance. Discovery first fills the instances with root folders, then a walk over the tree hands
 * each database file to the instance whose root holds it most closely, and finally the collected
 * files become sorted rows. Files that two instances claim equally go to a separate shared builder
 * with its own row. Cancellation is tested throughout and gives an empty result without an error
 * text.
 */
#include "apps/sql_server_storage.h"

#include "apps/sql_server_instances.h"
#include "apps/sql_server_paths.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_paths.h"
#include "storage/analysis_target.h"

#include <algorithm>

namespace bh {

namespace {

const char* const kSharedStorageName = "shared registered storage";

// An empty function object counts as not cancelled.
bool Cancelled(const TDatabaseStorageCancellationCheck& isCancelled) {
    return isCancelled && isCancelled();
}

// Whether the walk enters the folder: it lies inside a root of some
// instance (its database files are collected) or above one (on the way down).
bool IsFolderOnRootPath(std::string_view folderPath, const TSqlServerInstanceList& instances,
                        TNameComparison rule, bool& insideRoot) {
    insideRoot = false;
    bool related = false;
    for (const auto& instance : instances)
        for (const std::string& root : instance->GetRoots()) {
            // Being inside a root settles the matter at once, whatever the other roots say.
            if (IsPathWithin(folderPath, root, rule)) {
                insideRoot = true;
                return true;
            }
            // The arguments are swapped: here the root lies below the folder. The search goes on,
            // because a later root may still contain the folder, and then its files must be
            // collected too.
            if (IsPathWithin(root, folderPath, rule))
                related = true;
        }
    return related;
}

// The instance with the deepest root holding the file; null when two
// instances hold it with roots of the same depth.
TSqlServerInstanceBuilder* FindOwningInstance(std::string_view filePath,
                                              const TSqlServerInstanceList& instances, TNameComparison rule,
                                              bool& ambiguous) {
    // Every root that holds the file is a leading part of its path, so the longer text is the
    // deeper root. For /sql/b/x.mdf, a root /sql (4 characters) of one instance loses to /sql/b
    // (6) of another; if both have /sql/b, the result is ambiguous.
    ambiguous = false;
    TSqlServerInstanceBuilder* best = nullptr;
    size_t bestLength = 0;
    for (const auto& instance : instances)
        for (const std::string& root : instance->GetRoots()) {
            if (!IsPathWithin(filePath, root, rule))
                continue;
            if (!best || root.size() > bestLength) {
                best = instance.get();
                bestLength = root.size();
                // A deeper root overrides a tie found among shallower ones.
                ambiguous = false;
            } else if (root.size() == bestLength && instance.get() != best) {
                ambiguous = true;
            }
        }
    return ambiguous ? nullptr : best;
}

void CollectDatabaseFiles(TIndexedRootFolder* scan, const TSqlServerInstanceList& instances,
                          TSqlServerInstanceBuilder& shared,
                          const TDatabaseStorageCancellationCheck& isCancelled) {
    if (!scan || instances.empty())
        return;
    const TNameComparison rule = scan->GetComparison();
    // An explicit stack replaces recursion, so the depth of the tree does not burden the call
    // stack.
    std::vector<TIndexedFolder*> stack{scan};
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    while (!stack.empty()) {
        // Files collected so far stay in the builders; the caller repeats the test before it
        // builds each instance's row.
        if (Cancelled(isCancelled))
            return;
        TIndexedFolder* folder = stack.back();
        stack.pop_back();
        bool insideRoot = false;
        const std::string folderPath = folder->GetFullPath();
        // Passing over a folder drops its whole subtree, which keeps the walk to the branches
        // leading to a root.
        if (!IsFolderOnRootPath(folderPath, instances, rule, insideRoot))
            continue;
        folder->GetChildrenSnapshot(files, folders);
        if (insideRoot)
            for (TIndexedFile* file : files) {
                // The name is tested first, which spares other files the building of a full path
                // and the search through all roots.
                if (!IsDatabaseFileName(file->GetName()))
                    continue;
                bool ambiguous = false;
                const std::string path = file->GetFullPath();
                if (TSqlServerInstanceBuilder* owner = FindOwningInstance(path, instances, rule, ambiguous))
                    owner->AddFile(file);
                else if (ambiguous)
                    shared.AddFile(file);
            }
        stack.insert(stack.end(), folders.begin(), folders.end());
    }
}

void AddStorageInfo(const TSqlServerInstanceBuilder& builder, bool shared,
                    std::vector<TDatabaseStorageInfo>& rows) {
    // An instance without database files in the tree gets no row.
    if (builder.GetFiles().empty())
        return;
    TDatabaseStorageInfo row;
    row.InstanceName = builder.InstanceName;
    row.Shared = shared;
    for (const auto& [path, file] : builder.GetFiles()) {
        row.Files.push_back(file);
        // The total counts allocated size, not file length, and the sort below uses the same
        // measure.
        row.Amount += file.AllocatedSize;
    }
    std::sort(row.Files.begin(), row.Files.end(), [](const auto& a, const auto& b) {
        if (a.AllocatedSize != b.AllocatedSize)
            return a.AllocatedSize > b.AllocatedSize;
        // Files of equal size are ordered by path, so their order does not depend on how they were
        // collected.
        return CompareText(a.Path, b.Path) < 0;
    });
    rows.push_back(std::move(row));
}

} // namespace

std::vector<TDatabaseStorageInfo> TDatabaseStorageService::DiscoverSqlServer(
    TIndexedRootFolder* scan, const TAnalysisTarget& target, const std::string& driveRoot,
    const TDatabaseStorageCancellationCheck& isCancelled, std::string& errorText) {
    errorText.clear();
    if (!scan || Cancelled(isCancelled))
        return {};
    try {
        TSqlServerInstanceList instances;
        // Kept outside the instance list and given no roots, so it never competes for a file and
        // receives only the ambiguous ones.
        TSqlServerInstanceBuilder shared(kSharedStorageName, kSharedStorageName, target.GetRule());
        if (target.IsWindowsVolume()) {
            // Both registry views feed the same list. An instance present in both gains the roots
            // of each and is still counted once.
            DiscoverSqlServerInstances(instances, target, TRegistryView::Native, driveRoot, isCancelled);
            DiscoverSqlServerInstances(instances, target, TRegistryView::Wow32, driveRoot, isCancelled);
        } else {
            DiscoverLinuxSqlServerInstance(instances, target, driveRoot);
        }
        // The roots must be complete before this walk, since they decide both which folders are
        // entered and who owns a file.
        CollectDatabaseFiles(scan, instances, shared, isCancelled);
        std::vector<TDatabaseStorageInfo> rows;
        for (const auto& instance : instances) {
            if (Cancelled(isCancelled))
                return {};
            AddStorageInfo(*instance, false, rows);
        }
        AddStorageInfo(shared, true, rows);
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            if (a.Amount != b.Amount)
                return a.Amount > b.Amount;
            return CompareText(a.InstanceName, b.InstanceName) < 0;
        });
        return rows;
    } catch (const std::exception& e) {
        // Any standard exception, such as the one for an illegal character in a registry path,
        // discards all rows and is reported as class name and message.
        errorText = ExceptionClassName(e) + ": " + e.what();
        return {};
    }
}

} // namespace bh
