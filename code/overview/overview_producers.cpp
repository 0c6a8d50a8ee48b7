/*
 * Runs up to three storage analyses as pool tasks and lets the calculation poll for their ends.
 * Start stamps the queue time, then hands the pool a task that holds the shared record, runs the
 * scripted or the real analysis, and leaves rows, error text and ticks in that record. The caller
 * watches with HasFinished, QuickRowsReady or WaitForNextEnd and then moves the rows out with the
 * Take methods. No lock guards the record: the order of writing, ending and reading does that.
 */
#include "overview/overview_producers.h"

#include "apps/reclaimable_data_analysis.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/sync_event.h"
#include "platform/thread_id.h"
#include "storage/iis_storage_rows.h"

#include <exception>

namespace bh {

namespace {

constexpr uint32_t kEndWaitMs = 50;

// The enumerator's value indexes the tasks, the record's Fields and kNames alike, so the order of
// all of them must stay the same.
size_t IndexOf(TOverviewProducer producer) {
    return static_cast<size_t>(producer);
}

// What one producer's task writes.
struct TProducerFields {
    // Empty unless the analysis threw.
    std::string Error;
    // Set by Start before the task is queued; the two ticks below are set by the task itself.
    uint32_t QueuedTick = 0;
    uint32_t StartedTick = 0;
    uint32_t FinishedTick = 0;
};

struct TProducerNames {
    const char* Category;
    const char* Subject;
};

// In the order of TOverviewProducer, since IndexOf picks the entry.
constexpr TProducerNames kNames[] = {{"IisLogStorage", "IIS storage"},
                                     {"ReclaimableData", "reclaimable-data"},
                                     {"ConsumerStorage", "consumer-storage"}};

} // namespace

// Held by shared pointer from the set and from each task's closure, so the references a task takes
// into it stay valid for as long as the task runs.
struct TOverviewProducerSet::TRecord {
    TIndexedRootFolder* Scan = nullptr;
    TReclaimableDataCancellationCheck IsCancelled;
    TAnalysisTargetPtr Target;
    TOverviewProducers Producers;
    TOverviewTickFunc Ticks;
    TOverviewQuickRows QuickRows = TOverviewQuickRows::Shown;
    TProducerFields Fields[3];
    std::vector<TConsumerStorageInfo> IisLogItems, IisDeployedSiteItems;
    std::vector<TReclaimableDataInfo> ReclaimableItems;
    std::vector<TConsumerStorageInfo> ConsumerItems;
    std::vector<TConsumerStorageInfo> QuickItems;
    uint32_t QuickTick = 0;
    // Manual reset: once set it stays set, so QuickRowsReady keeps answering true however often it
    // is asked.
    TManualResetEvent QuickReady{false};

    bool Cancelled() const { return IsCancelled && IsCancelled(); }
};

TOverviewProducerSet::TOverviewProducerSet(TIndexedRootFolder* scan,
                                           TReclaimableDataCancellationCheck isCancelled,
                                           TAnalysisTargetPtr target, const TOverviewProducers& producers,
                                           TOverviewTickFunc ticks, TOverviewQuickRows quickRows)
    : fRecord(std::make_shared<TRecord>()) {
    fRecord->Scan = scan;
    fRecord->IsCancelled = std::move(isCancelled);
    fRecord->Target = std::move(target);
    fRecord->Producers = producers;
    fRecord->Ticks = std::move(ticks);
    fRecord->QuickRows = quickRows;
}

TOverviewProducerSet::~TOverviewProducerSet() {
    // The tasks use the scan and the caller's check, which need not outlive the set.
    WaitForAll();
}

void TOverviewProducerSet::WaitForAll() {
    // A producer that was not started has a null task and is skipped.
    for (ITaskPtr& task : fTasks)
        if (task)
            while (!task->Wait(kEndWaitMs)) {
            }
}

bool TOverviewProducerSet::WaitForNextEnd(uint32_t timeoutMs) {
    for (ITaskPtr& task : fTasks)
        if (task && !task->Wait(0)) {
            // Waits for this one task only, even if a later one ends sooner, and returns true also
            // when the time runs out: the caller has to ask HasFinished itself.
            task->Wait(timeoutMs);
            return true;
        }
    return false;
}

// Start each producer once: a second start would replace the handle that WaitForAll waits on.
void TOverviewProducerSet::Start(TOverviewProducer producer) {
    const size_t index = IndexOf(producer);
    TProducerFields& fields = fRecord->Fields[index];
    // These fields are written before the task is queued; from then on they belong to the task.
    fields.Error.clear();
    fields.FinishedTick = 0;
    fields.QueuedTick = fRecord->Ticks();
    std::shared_ptr<TRecord> record = fRecord;
    fTasks[index] = TThreadPool::Default().Run([record, producer, index] {
        TRecord& r = *record;
        TProducerFields& f = r.Fields[index];
        const TProducerNames& names = kNames[index];
        f.StartedTick = r.Ticks();
        LogDiagnostic(names.Category, "Overview " + std::string(names.Subject) + " producer started after " +
                                          std::to_string(f.StartedTick - f.QueuedTick) + " ms on thread " +
                                          std::to_string(GetCurrentThreadId()) + ".");
        // No check of the calculation's, none for the analysis either.
        const TConsumerStorageCancellationCheck check =
            r.IsCancelled ? TConsumerStorageCancellationCheck([&r] { return r.Cancelled(); })
                          : TConsumerStorageCancellationCheck();
        try {
            switch (producer) {
            case TOverviewProducer::IisStorage:
                if (r.Producers.IisStorage)
                    r.Producers.IisStorage(r.Scan, check, r.Target, r.IisLogItems, r.IisDeployedSiteItems);
                else
                    AnalyzeIisStorage(r.Scan, check, r.IisLogItems, r.IisDeployedSiteItems, r.Target);
                break;
            case TOverviewProducer::ReclaimableData:
                // The real analysis takes the target by reference, so the target must not be null
                // here.
                r.ReclaimableItems = r.Producers.ReclaimableData
                                         ? r.Producers.ReclaimableData(r.Scan, r.Target, check)
                                         : AnalyzeReclaimableData(r.Scan, *r.Target, check);
                break;
            case TOverviewProducer::ConsumerStorage: {
                const TConsumerQuickRowsProc onQuickRows = [&r](std::vector<TConsumerStorageInfo> rows) {
                    // Rows and tick are written before the event is set, so a reader that has seen
                    // the event finds both complete.
                    r.QuickItems = std::move(rows);
                    r.QuickTick = r.Ticks();
                    r.QuickReady.SetEvent();
                };
                // Scripted producers get the receiver either way.
                r.ConsumerItems =
                    r.Producers.ConsumerStorage
                        ? r.Producers.ConsumerStorage(r.Scan, check, onQuickRows, r.Target)
                        : TConsumerStorageService::Analyze(r.Scan, check,
                                                           r.QuickRows == TOverviewQuickRows::Shown
                                                               ? onQuickRows
                                                               : TConsumerQuickRowsProc(),
                                                           r.Target);
                break;
            }
            }
        } catch (...) {
            // The exception becomes text for GetError. The IIS lists are filled through
            // references, so after a failure they may hold part of their rows.
            f.Error = DescribeException(std::current_exception());
        }
        // Stamped after a failure too, so GetElapsed holds for either outcome.
        f.FinishedTick = r.Ticks();
        const uint32_t execution = f.FinishedTick - f.StartedTick;
        const std::string thread = std::to_string(GetCurrentThreadId());
        if (producer == TOverviewProducer::ConsumerStorage)
            LogDiagnostic(names.Category,
                          "Overview consumer-storage producer finished in " +
                              std::to_string(f.FinishedTick - f.QueuedTick) + " ms; queue wait " +
                              std::to_string(f.StartedTick - f.QueuedTick) + " ms; execution " +
                              std::to_string(execution) + " ms; thread " + thread + ".");
        else
            LogDiagnostic(names.Category, "Overview " + std::string(names.Subject) +
                                              " producer finished in " + std::to_string(execution) +
                                              " ms on thread " + thread + ".");
    });
}

bool TOverviewProducerSet::IsStarted(TOverviewProducer producer) const {
    return fTasks[IndexOf(producer)] != nullptr;
}

bool TOverviewProducerSet::HasFinished(TOverviewProducer producer) const {
    const ITaskPtr& task = fTasks[IndexOf(producer)];
    // A producer that was not started counts as not finished.
    return task && task->Wait(0);
}

bool TOverviewProducerSet::QuickRowsReady() const {
    return fRecord->QuickReady.WaitFor(0);
}

const std::string& TOverviewProducerSet::GetError(TOverviewProducer producer) const {
    return fRecord->Fields[IndexOf(producer)].Error;
}

uint32_t TOverviewProducerSet::GetFinishedTick(TOverviewProducer producer) const {
    return fRecord->Fields[IndexOf(producer)].FinishedTick;
}

uint32_t TOverviewProducerSet::GetElapsed(TOverviewProducer producer) const {
    const TProducerFields& fields = fRecord->Fields[IndexOf(producer)];
    // Unsigned subtraction carries over a wrap of the counter: queued at 4294967290 and finished
    // at 10 gives 16.
    return fields.FinishedTick - fields.QueuedTick;
}

std::vector<TConsumerStorageInfo> TOverviewProducerSet::TakeIisLogItems() {
    // The move leaves the record's list empty, so a second take returns no rows; the other Take
    // methods work alike.
    return std::move(fRecord->IisLogItems);
}

std::vector<TConsumerStorageInfo> TOverviewProducerSet::TakeIisDeployedSiteItems() {
    return std::move(fRecord->IisDeployedSiteItems);
}

std::vector<TReclaimableDataInfo> TOverviewProducerSet::TakeReclaimableItems() {
    return std::move(fRecord->ReclaimableItems);
}

std::vector<TConsumerStorageInfo> TOverviewProducerSet::TakeConsumerItems() {
    return std::move(fRecord->ConsumerItems);
}

std::vector<TConsumerStorageInfo> TOverviewProducerSet::TakeQuickItems() {
    return std::move(fRecord->QuickItems);
}

uint32_t TOverviewProducerSet::GetQuickTick() const {
    return fRecord->QuickTick;
}

} // namespace bh
