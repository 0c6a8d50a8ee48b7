// bh-snapshot-writer FOLDER FINAL SCANS START_MS: scans FOLDER, waits until
// START_MS (milliseconds of the Unix epoch) and saves it as the automatic
// snapshot FINAL of the saved-scans folder SCANS. Exit code 0 when published.
// Two of them started together race for one snapshot name.

#include "savedscans/automatic_snapshot.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    auto root = std::make_unique<bh::TIndexedRootFolder>(bh::MakeScanTarget(argv[1]));
    root->CheckInitialize();
    const std::chrono::system_clock::time_point start{std::chrono::milliseconds(std::atoll(argv[4]))};
    std::this_thread::sleep_until(start);
    return bh::SaveAutomaticSnapshot(root.get(), argv[2], {.ScanFolder = argv[3]}) ? 0 : 1;
}
