#pragma once
// The package-manager and tool caches: never deleted by us. The owning tool
// is asked to clean them through the clean-up command runner, after it
// confirmed that the scanned folder is still its cache (pip, Go, Conda,
// NuGet); npm and Docker get their clean commands directly. A tool comes
// from PATH's absolute folders and never runs as root nor for a Windows
// volume: then the tool's not-available warning is shown. Scoop,
// Chocolatey, the Store reset and Delivery Optimization have no Linux form.

#include "cleanup/cleanup_kit.h"

#include <string>

namespace bh {

class TOverviewActionDispatcher;
struct TOverviewEntry;

// The rows of these clean-ups and their policies.
void RegisterToolCacheCleanups(TOverviewActionDispatcher& actions);

void CleanNpmCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void CleanNuGetCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void CleanPipCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void CleanGoBuildCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void CleanGoModuleCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void CleanCondaCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void CleanDockerStorage(const TCleanupKit& kit, const TOverviewEntry& entry);
void CleanScoopCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void CleanChocolateyCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void ResetStoreCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void CleanDeliveryOptimizationCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void ReviewWslStorage(const TCleanupKit& kit, const TOverviewEntry& entry);

} // namespace bh
