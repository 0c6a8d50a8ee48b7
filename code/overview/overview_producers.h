#pragma once
// The three analyses a full overview calculation runs beside its own walks,
// each as one task of the shared pool: the IIS rows, the reclaimable-data
// catalogue and the consumer and developer storage analysis. All three get
// the one analysis target the calculation made. Tests put scripted
// producers in their place.
//
// The producers' shared record belongs to the calculation and to every task
// that still runs; a task writes only its own producer's fields, and the
// calculation reads them only after it has seen that task end (or, for the
// quick rows, their event set). The set waits for every task it started
// before it goes, so the calculation never returns while one runs.

#include "apps/reclaimable_data_types.h"
#include "overview/overview_calculation_state.h"
#include "platform/thread_pool.h"
#include "storage/analysis_target.h"
#include "storage/consumer_storage_service.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

using TIisStorageProducer =
    std::function<void(TIndexedRootFolder* scan, const TConsumerStorageCancellationCheck& isCancelled,
                       const TAnalysisTargetPtr& target, std::vector<TConsumerStorageInfo>& logItems,
                       std::vector<TConsumerStorageInfo>& deployedSiteItems)>;
using TReclaimableDataProducer = std::function<std::vector<TReclaimableDataInfo>(
    TIndexedRootFolder* scan, const TAnalysisTargetPtr& target,
    const TReclaimableDataCancellationCheck& isCancelled)>;
using TConsumerStorageProducer = std::function<std::vector<TConsumerStorageInfo>(
    TIndexedRootFolder* scan, const TConsumerStorageCancellationCheck& isCancelled,
    const TConsumerQuickRowsProc& onQuickRows, const TAnalysisTargetPtr& target)>;

// An empty member stands for the real analysis.
struct TOverviewProducers {
    TIisStorageProducer IisStorage{};
    TReclaimableDataProducer ReclaimableData{};
    TConsumerStorageProducer ConsumerStorage{};
};

enum class TOverviewProducer : uint8_t { IisStorage, ReclaimableData, ConsumerStorage };

// Whether anyone shows the consumer analysis's quick rows: without a
// receiver the real analysis does not copy its records for them.
enum class TOverviewQuickRows : uint8_t { Shown, Unshown };

class TOverviewProducerSet {
public:
    TOverviewProducerSet(TIndexedRootFolder* scan, TReclaimableDataCancellationCheck isCancelled,
                         TAnalysisTargetPtr target, const TOverviewProducers& producers,
                         TOverviewTickFunc ticks, TOverviewQuickRows quickRows = TOverviewQuickRows::Shown);
    // Waits for every task started.
    ~TOverviewProducerSet();
    TOverviewProducerSet(const TOverviewProducerSet&) = delete;
    TOverviewProducerSet& operator=(const TOverviewProducerSet&) = delete;

    void Start(TOverviewProducer producer);
    bool IsStarted(TOverviewProducer producer) const;
    // The task has ended (a wait of 0 ms).
    bool HasFinished(TOverviewProducer producer) const;
    // The consumer producer's quick rows are there (a wait of 0 ms).
    bool QuickRowsReady() const;
    // Waits up to timeoutMs for the first started task that has not ended;
    // false when every started task has ended already.
    bool WaitForNextEnd(uint32_t timeoutMs);
    // Waits for every started task, in waits of 50 ms.
    void WaitForAll();

    // Read only after HasFinished (the quick rows after QuickRowsReady).
    const std::string& GetError(TOverviewProducer producer) const;
    uint32_t GetFinishedTick(TOverviewProducer producer) const;
    // Milliseconds from queueing to the end.
    uint32_t GetElapsed(TOverviewProducer producer) const;
    // The items, moved out: each is taken once.
    std::vector<TConsumerStorageInfo> TakeIisLogItems();
    std::vector<TConsumerStorageInfo> TakeIisDeployedSiteItems();
    std::vector<TReclaimableDataInfo> TakeReclaimableItems();
    std::vector<TConsumerStorageInfo> TakeConsumerItems();
    std::vector<TConsumerStorageInfo> TakeQuickItems();
    uint32_t GetQuickTick() const;

private:
    struct TRecord;
    std::shared_ptr<TRecord> fRecord;
    ITaskPtr fTasks[3];
};

} // namespace bh
