// brenhavel-analysis-bench: the analyses of a finished scan against the scan
// itself. Scans FOLDER twice (the second, warm scan is the measure), then runs
// every producer of the overview on that tree and prints each one's time and
// its ratio to the warm scan:
//   - the consumer storage analysis (every Linux location of a fixture home,
//     with the development part and its walk of the whole tree),
//   - the IIS rows,
//   - the reclaimable-data catalogue without tools (none on PATH),
//   - the automatic duplicate candidates,
//   - their sum, the whole overview's work on one thread,
//   - the Downloads row alone (a Downloads folder of 100,000 files).
//
//   brenhavel-analysis-bench [FOLDER]
//
// Without FOLDER the benchmark tree of 1,000,000 files is used, made once by
// brenhavel-bench-tree (beside this program) in the temporary folder. The
// fixture home is made once inside the scanned folder ("analysis-home"), and
// HOME and the XDG variables point into it while the analyses run. Each
// figure is the median of three runs; the machine's load is printed with them.

#include "analysis_fixture.h"
#include "apps/duplicate_candidates.h"
#include "apps/reclaimable_data_analysis.h"
#include "platform/directory_enumerator.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_target.h"
#include "storage/consumer_storage_service.h"
#include "storage/downloads_review.h"
#include "storage/iis_storage_rows.h"
#include "storage/scan_lookup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& once) {
    const auto start = Clock::now();
    once();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(int runs, const std::function<void()>& once) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(Seconds(once));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: brenhavel-analysis-bench [FOLDER]\n");
        return 2;
    }
    RaiseOpenFileLimit();
    const std::string folder =
        std::filesystem::absolute(argc == 2 ? std::string(argv[1]) : bench::DefaultAnalysisTree(argv[0]))
            .string();
    const std::string home = folder + "/analysis-home";
    bench::UseFixtureHome(home);

    std::unique_ptr<TIndexedRootFolder> root;
    Seconds([&] { root = bench::ScanFolder(folder); });
    const double scan = Seconds([&] { root = bench::ScanFolder(folder); });
    std::printf("load %s\n", bench::LoadAverages().c_str());
    std::printf("scan (warm): %lld folders, %lld files, %.3f s\n",
                static_cast<long long>(root->GetTotalFolderNumber()),
                static_cast<long long>(root->GetTotalFileNumber()), scan);

    size_t rows = 0;
    const double consumer =
        Median(3, [&] { rows = TConsumerStorageService::Analyze(root.get(), {}, {}).size(); });
    std::printf("consumer storage analysis: %.3f s, %.3f of the scan; %zu rows\n", consumer, consumer / scan,
                rows);

    std::vector<TConsumerStorageInfo> logRows, deployedRows;
    const double iis = Median(3, [&] { AnalyzeIisStorage(root.get(), {}, logRows, deployedRows); });
    std::printf("IIS rows: %.3f s, %.3f of the scan; %zu rows\n", iis, iis / scan,
                logRows.size() + deployedRows.size());

    // No tool answers: none on PATH, Go's own place cleared.
    const TLinuxLocations locations = bench::LocationsWithoutTools();
    const TAnalysisTargetPtr target =
        TAnalysisTarget::Create(*root, {.VolumeRoot = {}, .FileSystemName = {}, .LinuxLocations = locations});
    size_t reclaimableRows = 0;
    const double reclaimable =
        Median(3, [&] { reclaimableRows = AnalyzeReclaimableData(root.get(), *target, {}).size(); });
    bench::RestorePath();
    std::printf("reclaimable data without tools: %.3f s, %.3f of the scan; %zu rows\n", reclaimable,
                reclaimable / scan, reclaimableRows);

    TAutomaticDuplicateResult duplicates;
    const double candidates =
        Median(3, [&] { duplicates = CalculateAutomaticDuplicateCandidates(root.get(), 56, {}); });
    std::printf("duplicate candidates: %.3f s, %.3f of the scan; %lld eligible files, %zu groups\n",
                candidates, candidates / scan, static_cast<long long>(duplicates.EligibleFileCount),
                duplicates.Groups.size());

    const double all = consumer + iis + reclaimable + candidates;
    std::printf("all producers of the overview: %.3f s, %.3f of the scan\n", all, all / scan);

    TIndexedFolder* downloads = FindFolder(root.get(), home + "/Downloads");
    TIndexedFolder* folders[] = {downloads};
    size_t files = 0;
    const double row = Median(3, [&] {
        TConsumerStorageBuilder builder(cskDownloads, "Downloads", "", "", "");
        BuildDownloadsRow(builder, folders, {});
        files = builder.GetInfo().DownloadReviewFiles.size();
    });
    std::printf("Downloads row: %zu files, %.3f s\n", files, row);
    std::printf("load %s\n", bench::LoadAverages().c_str());
    return 0;
}
