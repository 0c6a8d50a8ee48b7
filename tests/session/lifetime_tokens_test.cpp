// The tokens a UI thread and a background task share, as one table of their
// edge cases: the tree-reader lease, the launch gate, the discovery lifetime
// and the temporary-folder lifetime. Each case writes what happened as text.

#include "foundation/comparison_load_lifetime.h"
#include "foundation/discovery_lifetime.h"
#include "session/tree_reader_lease.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace bh {
namespace {

// Runs small call sequences on four kinds of lifetime token and compares the text they write with
// an expected string, so both the number of callbacks and their order are checked. Each row's
// Steps function builds its own tokens, appends to the log it is given and returns; the loop at
// the end then compares. Everything runs on one thread, so the cases pin down the result of a
// given call order, not races between threads.
struct TTokenCase {
    const char* Name;
    std::function<void(std::string& log)> Steps;
    const char* Expected;
};

// A lease of a fresh registry whose releases write "released".
ITreeReaderLeasePtr NewLease(std::string& log, std::shared_ptr<TTreeReaderLeases>& keep) {
    // The callback keeps a reference to log, so log must outlive the registry. The registry goes
    // back through keep because the caller needs it alive, and in one case queries it after the
    // lease has ended.
    keep = TTreeReaderLeases::Create([&log] { log += "released;"; });
    return keep->Acquire(true);
}

TEST(LifetimeTokens, EdgeCases) {
    const TTokenCase cases[] = {
        {"a lease cancelled before the reader registers calls the late callback at once",
         [](std::string& log) {
             std::shared_ptr<TTreeReaderLeases> leases;
             ITreeReaderLeasePtr lease = NewLease(log, leases);
             lease->Cancel();
             // This marker separates the two calls: "cancel;" comes after it, so the callback ran
             // inside SetCancellation and not inside Cancel. The lease is never completed here,
             // and the expected text has no "released;".
             log += "registering;";
             lease->SetCancellation([&log] { log += "cancel;"; });
             log += lease->IsCancelled() ? "cancelled;" : "running;";
         },
         "registering;cancel;cancelled;"},
        {"a lease cancelled twice and completed twice calls back once and is released once",
         [](std::string& log) {
             std::shared_ptr<TTreeReaderLeases> leases;
             ITreeReaderLeasePtr lease = NewLease(log, leases);
             lease->SetCancellation([&log] { log += "cancel;"; });
             lease->Cancel();
             lease->Cancel();
             lease->Complete();
             lease->Complete();
             // With no lease left this writes "0" and then ";". A lease still held as blocking
             // would turn the ending into "blocking;".
             log += std::to_string(leases->GetActiveCount()) + (leases->HasBlocking() ? "blocking;" : ";");
         },
         "cancel;released;0;"},
        {"a completed lease never calls its callback again",
         [](std::string& log) {
             std::shared_ptr<TTreeReaderLeases> leases;
             ITreeReaderLeasePtr lease = NewLease(log, leases);
             lease->SetCancellation([&log] { log += "cancel;"; });
             lease->Complete();
             // Cancelling after completion still sets the flag, hence "cancelled;", but the
             // callback stays silent. IsCancelled() therefore does not tell whether the reader was
             // ever called back.
             lease->Cancel();
             log += lease->IsCancelled() ? "cancelled;" : "running;";
         },
         "released;cancelled;"},
        {"a gate abandoned after it was accepted stays accepted",
         [](std::string& log) {
             TComparisonLoadLifetime gate;
             gate.Accept();
             // The first decision wins: this call changes neither the result of the wait nor
             // IsAbandoned(). The next case makes the same two calls in reverse order.
             gate.Abandon();
             log += gate.WaitForAcceptance() ? "accepted;" : "abandoned;";
             log += gate.IsAbandoned() ? "abandoned;" : "kept;";
         },
         "accepted;kept;"},
        {"a gate accepted after it was abandoned stays abandoned",
         [](std::string& log) {
             TComparisonLoadLifetime gate;
             gate.Abandon();
             gate.Accept();
             log += gate.WaitForAcceptance() ? "accepted;" : "abandoned;";
         },
         "abandoned;"},
        {"a discovery lifetime is unfinished until its task ends, however long ago it was cancelled",
         [](std::string& log) {
             TWindowsCleanupDiscoveryLifetime lifetime;
             lifetime.Cancel();
             lifetime.Cancel();
             log += lifetime.IsCancelled() ? "cancelled;" : "running;";
             log += lifetime.IsFinished() ? "finished;" : "unfinished;";
             // Cancelling only asks the task to stop. Whoever waits for its end must look at
             // IsFinished(), which stays false through both cancels until this call.
             lifetime.MarkFinished();
             log += lifetime.IsFinished() ? "finished;" : "unfinished;";
         },
         "cancelled;unfinished;finished;"},
        {"the temporary-folder lifetime calls its callback on every cancel",
         [](std::string& log) {
             TTempFolderScanLifetime lifetime;
             lifetime.SetCancellation([&log] { log += "cancel;"; });
             lifetime.Cancel();
             // Unlike a lease, this token does not remember that it has already called back: two
             // cancels write "cancel;" twice. Its callback must therefore bear being run again.
             lifetime.Cancel();
             lifetime.ClearCancellation();
             // The callback was cleared just before, so this third cancel writes nothing, while
             // the cancelled flag stays set.
             lifetime.Cancel();
             log += lifetime.IsCancelled() ? "cancelled;" : "running;";
         },
         "cancel;cancel;cancelled;"},
        {"a callback given to a cancelled temporary-folder lifetime runs at once, and may clear itself",
         [](std::string& log) {
             TTempFolderScanLifetime lifetime;
             lifetime.Cancel();
             lifetime.SetCancellation([&log, &lifetime] {
                 log += "cancel;";
                 // Clears the callback while that callback is running, inside SetCancellation.
                 // Holding a non-recursive lock around the call would hang here. The clearing also
                 // lasts: the Cancel() that follows finds nothing to run, so "cancel;" appears
                 // once.
                 lifetime.ClearCancellation();
             });
             lifetime.Cancel();
             log += "end;";
         },
         "cancel;end;"},
    };
    for (const TTokenCase& c : cases) {
        std::string log;
        c.Steps(log);
        // The tokens of the case are gone by now, so text written by their destruction would be
        // compared too. EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(log, c.Expected) << c.Name;
    }
}

} // namespace
} // namespace bh
