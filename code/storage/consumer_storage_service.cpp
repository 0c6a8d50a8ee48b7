/*
 * Runs one storage analysis from start to end and hands back its rows. The builders held by one
 * TConsumerAnalysis are the shared state: the collection without a tree walk fills some, finished
 * ones may go out early as quick rows, then project discovery, claim preparation and the tree walk
 * add the rest before assembly turns them into rows. A stop travels as TConsumerAnalysisCancelled,
 * whether a check throws it or a development step returns false, and ends as an empty result in
 * Analyze.
 */
#include "storage/consumer_storage_service.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_time.h"
#include "platform/thread_id.h"
#include "scan/indexed_root_folder.h"
#include "storage/category_publication.h"
#include "storage/consumer_analysis.h"
#include "storage/consumer_storage_catalogue.h"
#include "storage/consumer_storage_collection.h"
#include "storage/development_analysis.h"

#include <fmt/format.h>

namespace bh {

namespace {

void Log(const std::string& text) {
    LogDiagnostic("ConsumerStorage", text);
}

// The difference is cut to 32 bits, so a span beyond about 49.7 days would wrap; the result goes
// into log lines only.
uint32_t Since(uint64_t tick) {
    return static_cast<uint32_t>(GetTickCount64() - tick);
}

void PublishQuickRows(const TConsumerAnalysis& analysis, const TConsumerQuickRowsProc& onQuickRows,
                      uint64_t started) {
    if (!onQuickRows)
        return;
    // Throws when the analysis is cancelled, so a stop noticed here keeps the callback from being
    // called.
    analysis.Check();
    std::vector<TConsumerStorageInfo> rows = CollectQuickRows(analysis.GetBuilders());
    if (rows.empty())
        return;
    // Counted before the move, because the log line after the callback can no longer rely on the
    // vector's contents.
    const size_t count = rows.size();
    onQuickRows(std::move(rows));
    Log(fmt::format("Published {} completed quick-review rows after {} ms.", count, Since(started)));
}

// The category lines of the kinds that write one, and every other row that
// passes its rule, in builder order; the development kinds come apart. The
// rows are the builders' last use: their review files move into them.
void AssembleRows(const TConsumerAnalysis& analysis, std::vector<TConsumerStorageInfo>& rows) {
    for (const auto& builder : analysis.GetBuilders()) {
        const TConsumerStorageKind kind = builder->GetKind();
        // Logged before the threshold test, so a category leaves its line even when its row is
        // dropped, and before TakeInfo, which moves out the data the line describes.
        if (const TConsumerCategoryLogEntry* entry = FindConsumerCategoryLogEntry(kind))
            LogConsumerCategory(*builder, entry->ThresholdBytes, entry->Note, analysis.GetRootPath());
        if (!IsDevelopmentKind(kind) && MeetsCategoryThreshold(*builder))
            rows.push_back(builder->TakeInfo());
    }
}

// Turns the false of a development step into the exception that the checks throw, so both ways of
// stopping end in the one catch in Analyze.
void ThrowIfStopped(bool completed) {
    if (!completed)
        throw TConsumerAnalysisCancelled{};
}

// The walk of the tree for the development rows and the name-based rows,
// then the orphaned virtual disks and the VMware details.
void CollectTreeFolders(const TConsumerAnalysis& analysis) {
    ThrowIfStopped(analysis.GetDevelopment().CollectFolders(
        {.LightroomPreviews = analysis.FindBuilder(cskLightroomPreviews),
         .DaVinciCache = analysis.FindBuilder(cskDaVinciCache),
         .OutlookData = analysis.FindBuilder(cskOutlookData),
         .VMwareMachines = analysis.FindBuilder(cskVMwareMachines)},
        analysis.FindBuilder(cskPossibleOrphanedVMwareDisks)));
}

std::vector<TConsumerStorageInfo> Run(TConsumerAnalysis& analysis, const TConsumerQuickRowsProc& onQuickRows,
                                      uint64_t started) {
    Log(fmt::format("Initialization completed in {} ms.", Since(started)));
    if (!analysis.GetTarget().IsWindowsVolume())
        LogWindowsOnlyCategoriesNotEvaluated();
    uint64_t phase = GetTickCount64();
    CollectConsumerStorage(analysis);
    Log(fmt::format("Consumer settings and known-folder collection completed in {} ms.", Since(phase)));

    PublishQuickRows(analysis, onQuickRows, started);
    // The development part logs its own phases.
    TDevelopmentAnalysis& development = analysis.GetDevelopment();
    // The order matters: discovery registers claims on project outputs, PrepareClaims settles the
    // owners of shared outputs, and the walk in CollectTreeFolders works with the finished claims.
    development.DiscoverProjects();
    development.PrepareClaims();
    CollectTreeFolders(analysis);

    analysis.Check();
    phase = GetTickCount64();
    std::vector<TConsumerStorageInfo> rows;
    AssembleRows(analysis, rows);
    // Appends at the end, so development rows stand behind all the others whatever their ordinals:
    // kind 41 comes before kind 27.
    ThrowIfStopped(development.AppendDevelopmentRows(rows));
    analysis.Check();
    Log(fmt::format("Result assembly completed in {} ms; total analysis {} ms; {} rows.", Since(phase),
                    Since(started), rows.size()));
    return rows;
}

} // namespace

std::vector<TConsumerStorageInfo>
TConsumerStorageService::Analyze(TIndexedRootFolder* scan,
                                 const TConsumerStorageCancellationCheck& isCancelled,
                                 const TConsumerQuickRowsProc& onQuickRows, TAnalysisTargetPtr target) {
    // Tested before anything else because the first log line already reads the scan's path.
    if (!scan)
        return {};
    const uint64_t started = GetTickCount64();
    Log(fmt::format("Analysis started on thread {} for \"{}\".", GetCurrentThreadId(), scan->GetFullPath()));
    try {
        // Built inside the try, so a cancellation thrown during construction also gives an empty
        // result.
        TConsumerAnalysis analysis(scan, std::move(target), isCancelled);
        return Run(analysis, onQuickRows, started);
    } catch (const TConsumerAnalysisCancelled&) {
        return {};
    }
}

} // namespace bh
