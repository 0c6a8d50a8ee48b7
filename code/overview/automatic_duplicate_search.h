#pragma once
// The search for possible duplicates that accompanies every full overview
// calculation: a reader of the scan tree under a lease, one at a time, whose
// queued completion fills POSSIBLE DUPLICATES and keeps the result for the
// possible-duplicates window. A cancel or a newer scan or presentation makes
// its result stale; the completion then only logs it. UI thread only.

#include "apps/automatic_duplicate_types.h"
#include "apps/duplicate_candidates.h"
#include "overview/overview_presenter.h"
#include "overview/overview_refresh_scope.h"
#include "platform/thread_pool.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace bh {

// The last applied result and the generations of the search it came from,
// as the possible-duplicates window checks a row against them.
struct TKeptAutomaticDuplicates {
    TAutomaticDuplicateResult Result{};
    // -1: no result is kept.
    int32_t ResultGeneration = -1;
    // The scan and presentation the last search was started for.
    int32_t ScanGeneration = -1;
    int32_t PresentationGeneration = -1;
};

using TAutomaticDuplicateCalculateFunc = std::function<TAutomaticDuplicateResult(
    TIndexedRootFolder* scan, int32_t maxGroups, const TAutomaticDuplicateCancellationCheck& isCancelled)>;

struct TAutomaticDuplicateSearchServices {
    // The search on the worker thread; empty: CalculateAutomaticDuplicateCandidates.
    TAutomaticDuplicateCalculateFunc Calculate{};
    // The kept result changed (cleared, generations moved on, or a new result applied).
    std::function<void(const TKeptAutomaticDuplicates& kept)> OnKeptChanged{};
    // A search ended on the UI thread, current or not.
    std::function<void()> OnEnded{};
};

class TAutomaticDuplicateSearch {
public:
    // The groups asked of one search.
    static constexpr int32_t kMaxGroups = 56;

    TAutomaticDuplicateSearch(TScanSession& session, IShell& shell,
                              TAutomaticDuplicateSearchServices services = {});
    // Stales and cancels the search and waits for its worker, which reads the tree.
    ~TAutomaticDuplicateSearch();
    TAutomaticDuplicateSearch(const TAutomaticDuplicateSearch&) = delete;
    TAutomaticDuplicateSearch& operator=(const TAutomaticDuplicateSearch&) = delete;

    void SetPresenter(IOverviewPresenter* presenter) { fPresenter = presenter; }
    void SetServices(TAutomaticDuplicateSearchServices services) { fServices = std::move(services); }

    // Starts a search of the current scan unless one still runs; Replace
    // forgets the kept result first. While a cancelled search still ends,
    // the start waits for its end.
    void BeginAutomaticDuplicateAnalysis(TExistingRows existing);
    // The running search goes stale and its lease is cancelled; its task
    // stays until its end is told. A start that waited for it is dropped.
    void Cancel();

    // Entries left the scan tree: once the queued calls run, the kept groups
    // lose the files the tree no longer holds (a group left with one file
    // goes), and the pane and OnKeptChanged follow. Many removals make one pass.
    void DropFilesGoneFromScan();

    bool IsRunning() const { return fRun != nullptr; }
    const TKeptAutomaticDuplicates& GetKept() const { return fKept; }
    int32_t GetGeneration() const { return fGeneration->load(); }

private:
    // One search: its task and its lease, let go together.
    struct TRun {
        ITaskPtr Task;
        ITreeReaderLeasePtr Lease;
        int32_t Generation = 0;
    };
    struct TCompletion;

    void Complete(const std::shared_ptr<TRun>& run, const TCompletion& completion);
    void ReportError(const std::string& errorMessage);
    void KeptChanged();
    void DropGoneFilesNow();

    TScanSession& fSession;
    IShell& fShell;
    TAutomaticDuplicateSearchServices fServices;
    IOverviewPresenter* fPresenter = nullptr;
    std::shared_ptr<TAutomaticDuplicateSearch*> fSelf;
    // Read by the worker's cancellation check.
    std::shared_ptr<std::atomic<int32_t>> fGeneration = std::make_shared<std::atomic<int32_t>>(0);
    std::shared_ptr<TRun> fRun;
    // A start asked for while a cancelled search still ended.
    std::optional<TExistingRows> fWaitingStart;
    TKeptAutomaticDuplicates fKept;
    bool fDropQueued = false;
};

} // namespace bh
