#pragma once
// What one overview calculation hands over: the final result, and the
// partial results it publishes stage by stage while it runs. A result
// belongs to whoever receives it.

#include "overview/overview_entry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

// Which sections a partial result carries. Every partial result also
// carries DiscoveryOnly, TotalElapsed and QueuedAt; its other fields stay empty.
enum TOverviewProgressStage : uint8_t {
    // Cleanup, NonWindowsCleanup, NonWindowsCleanupExcludedPaths,
    // CleanupRecyclePath, CleanupTempPath.
    opsCleanup = 0,
    // InstalledApps, InstalledAppsLoading, InstalledAppsError,
    // InstalledAppsMeasurementDetail; never published by the calculation.
    opsInstalledApps = 1,
    opsReviewItems = 2, // ReviewItems, ReviewItemsLoading
    // ChangeCaption, Changed, ChangedMissing, Concentrations, LargeFiles,
    // SystemFiles, ComparisonMeasurementDetail, ChangedFolderTraversalElapsed,
    // FileTraversalElapsed, SuppressComparisonPresentation.
    opsFolderAndFileAnalysis = 3,
};

// Section arrays are sorted by BarValue, largest first, and already cut.
struct TScanOverviewResult {
    bool ComparisonOnly = false; // asked for the comparison only
    bool DiscoveryOnly = false;  // asked to redo only the discovery-fed rows
    // Only on a progress result that republishes the folder and file sections
    // after they were filtered again: the receiver keeps the comparison it shows.
    bool SuppressComparisonPresentation = false;
    // Every known clean-up folder, without trailing separator, for a later
    // comparison-only calculation.
    std::vector<std::string> ComparisonExcludedPaths{};
    // The clean-up rows other than the system clean-up handlers' rows,
    // unsorted and uncut, for a later discovery-only calculation.
    std::vector<TOverviewEntry> NonWindowsCleanup{};
    std::vector<std::string> NonWindowsCleanupExcludedPaths{}; // the folders those rows cover
    // "$Recycle.Bin" at the root of the scanned drive; empty when the root has no drive part.
    std::string CleanupRecyclePath{};
    std::string CleanupTempPath{};             // the user's temporary folder, without trailing separator
    std::string ChangeCaption{};               // the summary line of WHAT CHANGED
    std::vector<TOverviewEntry> Cleanup{};     // at most 56 rows
    std::vector<TOverviewEntry> ReviewItems{}; // at most 56 rows
    bool ReviewItemsLoading = false;           // more review rows are still to come
    std::vector<TOverviewEntry> Changed{};     // at most 56 rows
    // Every missing-folder row that survived the overlap rule, uncut: it may
    // hold more rows than Changed, and rows Changed does not hold.
    std::vector<TOverviewEntry> ChangedMissing{};
    std::vector<TOverviewEntry> Concentrations{}; // at most 56 rows
    std::vector<TOverviewEntry> LargeFiles{};     // at most 56 rows
    std::vector<TOverviewEntry> InstalledApps{};  // at most 56 rows
    std::vector<TOverviewEntry> SystemFiles{};    // at most 6 rows
    bool InstalledAppsLoading = false;            // not yet measured
    std::string InstalledAppsError{};             // the discovery's error text, empty when none
    std::string InstalledAppsMeasurementDetail{}; // one line for the diagnostic log
    std::string ComparisonMeasurementDetail{};    // lines for the diagnostic log
    // Milliseconds from the queueing of the consumer-storage producer to its end.
    uint32_t ConsumerAnalysisElapsed = 0;
    uint32_t ChangedFolderTraversalElapsed = 0; // milliseconds finding changed folders
    uint32_t FileTraversalElapsed = 0;          // milliseconds in the file traversal
    // Tick count (milliseconds) at the hand-over; the calculation's caller
    // stamps the final result itself.
    uint32_t QueuedAt = 0;
    uint32_t TotalElapsed = 0; // milliseconds from the start to the hand-over
};

using TScanOverviewResultPtr = std::unique_ptr<TScanOverviewResult>;

// Runs on the calculating thread and takes the partial result over.
using TOverviewProgressEvent =
    std::function<void(TOverviewProgressStage stage, TScanOverviewResultPtr result)>;

} // namespace bh
