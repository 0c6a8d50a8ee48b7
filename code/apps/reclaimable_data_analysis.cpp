/*
 * Walks the catalogue once to fill one builder per category, then walks the builders to log them
 * and keep those that reach the threshold. The Docker and symbol kinds are filled as groups by one
 * call each; the others go to the Windows or the Linux location code, depending on the target.
 * Rows come out in the order the builders were created.
 */
#include "apps/reclaimable_data_analysis.h"

#include "apps/reclaimable_catalogue.h"
#include "apps/reclaimable_category_log.h"
#include "apps/reclaimable_locations.h"
#include "apps/symbol_cache_folders.h"
#include "apps/tool_caches_resolver.h"
#include "foundation/diagnostic_log.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_target.h"

namespace bh {

std::vector<TReclaimableDataInfo>
AnalyzeReclaimableData(TIndexedRootFolder* scan, const TAnalysisTarget& target,
                       const TReclaimableDataCancellationCheck& isCancelled) {
    std::vector<TReclaimableDataInfo> result;
    if (!scan)
        return result;
    const std::string rootPath = scan->GetFullPath();
    const bool windowsVolume = target.IsWindowsVolume();
    // The tools' runs start here, side by side, and are taken as their categories come.
    TToolCacheResolver tools(scan, target);
    // Holds references to the target, the check and the resolver, so it must not outlive this
    // call.
    const TReclaimableMeasureContext context{scan, target, isCancelled, tools};

    std::vector<TReclaimableDataBuilderPtr> builders;
    // The returned reference stays valid while more builders are added: a growing vector moves the
    // owning pointers, not the builders. The grouped cases depend on this, as they hold two or
    // three references at once.
    auto create = [&](TReclaimableDataKind kind) -> TReclaimableDataBuilder& {
        builders.push_back(CreateReclaimableDataBuilder(kind, target.GetRule()));
        return *builders.back();
    };
    for (const TReclaimableCategory& category : GetReclaimableCatalogue()) {
        switch (category.Kind) {
        case rdkDockerImages: {
            TReclaimableDataBuilder& images = create(rdkDockerImages);
            images.SetActionData("images");
            TReclaimableDataBuilder& containers = create(rdkDockerContainers);
            containers.SetActionData("containers");
            TReclaimableDataBuilder& buildCache = create(rdkDockerBuildCache);
            buildCache.SetActionData("build-cache");
            tools.QueryDockerStorage(images, containers, buildCache, isCancelled);
            break;
        }
        case rdkDebuggerSymbolCache: {
            TReclaimableDataBuilder& known = create(rdkDebuggerSymbolCache);
            TReclaimableDataBuilder& possible = create(rdkPossibleSymbolStore);
            AddDebuggerSymbolFolders(known, possible, scan, target, isCancelled);
            break;
        }
        case rdkDockerContainers:
        case rdkDockerBuildCache:
        case rdkPossibleSymbolStore:
            break; // made with the first of their group
        default: {
            TReclaimableDataBuilder& builder = create(category.Kind);
            // On a Linux volume a Windows-only kind keeps its empty builder. It still gets a line
            // if its kind is logged, and with an amount of 0 it never becomes a row.
            if (windowsVolume)
                MeasureWindowsLocations(category.Kind, builder, context);
            else if (!IsWindowsOnlyReclaimableKind(category.Kind))
                MeasureLinuxLocations(category.Kind, builder, context);
            break;
        }
        }
    }

    if (!windowsVolume && !(isCancelled && isCancelled()))
        LogDiagnostic("ReclaimableDataCategory", "Windows-only categories not evaluated for a Linux volume.");
    for (const TReclaimableDataBuilderPtr& builder : builders) {
        // A cancelled measurement may leave partial amounts, so no rows are returned at all. The
        // check itself is tested first because calling an empty std::function throws.
        if (isCancelled && isCancelled())
            return {};
        LogReclaimableCategory(*builder, tools.GetState(), windowsVolume, rootPath);
        if (builder->GetAmount() >= kReclaimableThresholdBytes)
            result.push_back(builder->ToInfo());
    }
    return result;
}

} // namespace bh
