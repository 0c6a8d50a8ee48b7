#pragma once
// LARGE INSTALLED APPS: each application's footprint measured in the scan
// tree from its size paths, with a line per folder (or per member of a
// shared desktop folder).

#include "apps/installed_app_types.h"
#include "overview/overview_calculation_state.h"

#include <functional>
#include <string>
#include <vector>

namespace bh {

// 100 MiB: the least footprint of a row.
constexpr int64_t kOverviewInstalledAppMinimum = 104857600;

// The tree folders that hold the Store packages' data ("LOCALAPPDATA"), asked
// only when an application has a package family.
using TPackageDataRootsFunc = std::function<std::vector<std::string>()>;

// What a line at `folder` holds of the application.
std::string FootprintCaption(const TInstalledAppInfo& app, const std::string& folder, TNameComparison rule,
                             const std::vector<std::string>& packageDataRoots);

// Rows into the state's application list; returns the measurement line.
std::string AddInstalledAppRows(TOverviewCalculationState& state, const std::vector<TInstalledAppInfo>& apps,
                                const TPackageDataRootsFunc& packageDataRoots);

} // namespace bh
