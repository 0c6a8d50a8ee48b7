/*
 * Collects OneDrive folder paths from the environment and then the registry, and separately sums
 * the disk space that files below a folder take up. Each Windows path found goes through one
 * helper, which trims it, maps it through the context and adds the result to the caller's list.
 * The measuring walk doesn't depend on that list: it takes an indexed folder and adds to totals
 * the caller has set up. Both public functions stop early on cancellation and keep what they have
 * gathered so far.
 */
#include "storage/onedrive_folders.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_attributes.h"
#include "scan/indexed_file.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"

namespace bh {

namespace {

constexpr char kAccountsKey[] = "Software\\Microsoft\\OneDrive\\Accounts";

void AddWindowsFolder(TPathList& target, std::string folder, const TSettingsReadContext& context) {
    // The length test keeps a drive root such as "C:\" whole, since "C:" alone means the current
    // folder of that drive; "C:\Data\" becomes "C:\Data".
    if (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    if (folder.empty() || !context.MapWindowsPath)
        return;
    std::string mapped = context.MapWindowsPath(folder);
    // An empty result is a folder with no mapped place, so it is skipped.
    if (!mapped.empty())
        target.Add(mapped);
}

} // namespace

void ReadOneDriveFolders(TPathList& target, const TSettingsReadContext& context,
                         const TReadCancellationCheck& isCancelled) {
    if (context.Target != TSettingsTarget::WindowsVolume)
        return;
    // One block covers both sources, so a failure while reading the environment also skips the
    // registry accounts.
    try {
        for (const char* name : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"})
            if (context.LookupEnvironment)
                if (auto value = context.LookupEnvironment(name))
                    AddWindowsFolder(target, *value, context);
        if (!context.ListUserRegistrySubkeys || !context.ReadUserRegistryString)
            return;
        for (const std::string& account : context.ListUserRegistrySubkeys(kAccountsKey)) {
            if (IsReadCancelled(isCancelled))
                return;
            if (auto folder =
                    context.ReadUserRegistryString(std::string(kAccountsKey) + "\\" + account, "UserFolder"))
                AddWindowsFolder(target, *folder, context);
        }
    } catch (...) {
        // A registry or mapping failure leaves what was found.
        LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
    }
}

void MeasureLocallyAvailableFiles(TIndexedFolder* folder, int64_t& amount, int64_t& itemCount,
                                  const TReadCancellationCheck& isCancelled) {
    if (!folder)
        return;
    TIndexedTreeTraversal traversal(folder, {itekFile}, itcaDirect);
    TIndexedTreeEvent event;
    while (traversal.MoveNext(event)) {
        if (IsReadCancelled(isCancelled))
            return;
        const TIndexedFile* file = event.Entry;
        // Both tests are needed: a file marked for recall is left out even when it has some bytes
        // allocated, and an empty allocation doesn't raise the item count.
        if (file->GetAllocatedSize() > 0 && !(file->GetAttributes() & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS)) {
            amount += file->GetAllocatedSize();
            ++itemCount;
        }
    }
}

} // namespace bh
