// brenhavel-print-queue-bench: the stale print jobs against a CUPS scheduler
// of our own, started as the tests start it (never the system's); one line
// per measurement:
//
//   brenhavel-print-queue-bench [--jobs N] [--runs N]
//
//   listing: the stale jobs of N pending jobs (default 1,000) on a disabled
//            queue, "now" 8 days ahead; best, median and worst of the runs
//   cancel:  in 4 rounds, 100 jobs re-checked and cancelled one call each
//            (each call its own connection, as a single cancellation makes
//            it) and 100 other jobs in one call, and the ratio of the totals
//   window:  the review window cancelling 100 checked jobs of its list: the
//            longest wait of a 10 ms UI timer from the click to the result
//
// Needs root and cups-daemon. Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "cleanup/print_queue_rules.h"
#include "cleanup/print_queue_service.h"
#include "cleanup/widgets/print_queue_review_form.h"
#include "scan/indexed_root_folder.h"
#include "support/private_cupsd.h"
#include "support/scripted_user_interaction.h"
#include "ui/widgets/qt_ui_thread.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QLabel>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 100;
constexpr int kCancelRounds = 4;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (shared machine, %d processors)\n", when, load[0], load[1],
                    load[2], GetLogicalProcessorCount());
}

} // namespace

int main(int argc, char** argv) {
    int jobCount = 1000;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--jobs") == 0)
            jobCount = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    if (jobCount < (2 * kCancelRounds + 1) * kBatch || runs < 1) {
        std::fprintf(stderr, "usage: brenhavel-print-queue-bench [--jobs N (at least %d)] [--runs N]\n",
                     (2 * kCancelRounds + 1) * kBatch);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    test::PrivateCupsd cupsd;
    if (!cupsd.Running()) {
        std::fprintf(stderr, "no private cupsd: %s\n", cupsd.Problem().c_str());
        return 1;
    }
    if (!cupsd.AddQueue("bench") || !cupsd.DisableQueue("bench")) {
        std::fprintf(stderr, "the queue could not be made\n");
        return 1;
    }
    const auto submitStart = Clock::now();
    if (!cupsd.SubmitJobs("bench", jobCount, std::string(4096, 'x'))) {
        std::fprintf(stderr, "submitting failed\n");
        return 1;
    }
    std::printf("submitted %d jobs in %.0f ms\n", jobCount, Ms(submitStart));
    PrintLoad("before");

    const TPrintQueueOptions options{nullptr, [] { return CurrentUtcDateTime() + 8; }};
    std::vector<TPrintQueueJobInfo> jobs;
    std::string error;
    bench::TTimes listing;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        TPrintQueueService::EnumerateStaleJobs(jobs, nullptr, error, options);
        listing.Add(Ms(start));
    }
    if (static_cast<int>(jobs.size()) != jobCount || !error.empty()) {
        std::fprintf(stderr, "listed %zu jobs of %d: %s\n", jobs.size(), jobCount, error.c_str());
        return 1;
    }
    listing.Print(("listing " + std::to_string(jobCount) + " jobs").c_str());

    // The server's own work (reading and writing job files) varies from one
    // moment to the next: rounds of singles and one-call batches alternate
    // in their order, and the totals are set side by side.
    std::vector<TPrintQueueDeleteResult> results;
    size_t next = 0;
    auto cancelSingles = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            CancelStalePrintJobs(results, {jobs[next++]}, nullptr, options);
            if (!results[0].Deleted)
                std::fprintf(stderr, "not cancelled: %s\n", results[0].ErrorMessage.c_str());
        }
        return Ms(start);
    };
    auto cancelBatch = [&] {
        const std::vector<TPrintQueueJobInfo> batch(jobs.begin() + static_cast<std::ptrdiff_t>(next),
                                                    jobs.begin() +
                                                        static_cast<std::ptrdiff_t>(next + kBatch));
        next += kBatch;
        const auto start = Clock::now();
        CancelStalePrintJobs(results, batch, nullptr, options);
        const double ms = Ms(start);
        for (const TPrintQueueDeleteResult& result : results)
            if (!result.Deleted)
                std::fprintf(stderr, "not cancelled: %s\n", result.ErrorMessage.c_str());
        return ms;
    };
    double singlesTotal = 0;
    double batchTotal = 0;
    for (int round = 0; round < kCancelRounds; ++round) {
        double singles = 0;
        double together = 0;
        if (round % 2 == 0) {
            singles = cancelSingles();
            together = cancelBatch();
        } else {
            together = cancelBatch();
            singles = cancelSingles();
        }
        singlesTotal += singles;
        batchTotal += together;
        std::printf(
            "  round %d: 100 single re-check-and-cancel calls %8.1f ms, 100 jobs in one call %8.1f ms\n",
            round + 1, singles, together);
    }
    std::printf("  %-58s %8.1f ms\n", "100 single re-check-and-cancel calls, mean of the rounds",
                singlesTotal / kCancelRounds);
    std::printf("  %-58s %8.1f ms (%.2f x the single calls)\n",
                "100 jobs re-checked and cancelled in one call, mean", batchTotal / kCancelRounds,
                batchTotal / singlesTotal);

    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation interaction(user);
    const std::vector<TPrintQueueJobInfo> shown(jobs.begin() + static_cast<std::ptrdiff_t>(next), jobs.end());
    TPrintQueueReviewForm form(nullptr, shown, options);
    form.show();
    QCoreApplication::processEvents();
    for (int row = 0; row < kBatch; ++row)
        form.GetJobList()->topLevelItem(row)->setCheckState(0, Qt::Checked);
    user->Answer({idYes});
    const double longest = bench::LongestTimerWait([&] { form.CancelSelectedButtonClick(); },
                                                   [&] { return !form.IsOperationActive(); });
    std::printf("  %-58s %8.1f ms (%s)\n", "window: longest UI wait while cancelling 100 jobs", longest,
                form.GetStatusLabel()->text().toUtf8().constData());
    PrintLoad("after");
    return 0;
}
