// What a Trash clean-up's question costs before it is asked: one reading of
// the machine's own procfs (every process's descriptors, working folder,
// root and mapped files, each mapping looked at through its map_files link),
// and the listing of a Trash of ITEMS items of long names (with their
// .trashinfo files) within the plan's limits: its time and the growth of the
// process's peak memory (beside a bare listing of the same folders), then
// how soon a listing stops once cancelled. The
// machine's load is printed beside each figure.
// Usage: brenhavel-trash-listing-bench [ITEMS] [NAME_LENGTH]

#include "fileops/trash_item_removal.h"
#include "platform/directory_enumerator.h"
#include "platform/process_held_entries.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Load() {
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    char text[64];
    std::snprintf(text, sizeof text, "load=%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

template <typename TWork> double Seconds(TWork&& work) {
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

} // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 300000;
    const size_t nameLength = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 200;

    // The machine's own processes, median of 5.
    std::vector<double> readings;
    size_t entries = 0;
    for (int round = 0; round < 5; ++round)
        readings.push_back(Seconds([&] { entries = bh::ReadProcessHeldEntries().GetCount(); }));
    std::sort(readings.begin(), readings.end());
    size_t processes = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        processes += std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    std::printf("procfs reading: %.1f ms (median of 5) for %zu processes, %zu held entries; %s\n",
                readings[2] * 1000, processes, entries, Load().c_str());

    const fs::path trash =
        fs::temp_directory_path() / ("bh-trash-listing-bench-" + std::to_string(::getpid()));
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    // Made by a child of its own, so that what the listing takes stands alone in this process's peak.
    const double making = Seconds([&] {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0; i < items; ++i) {
                std::string name = std::to_string(i) + "-";
                name.resize(nameLength, 'n');
                std::ofstream(trash / "files" / name) << "x";
                std::ofstream(trash / "info" / (name + ".trashinfo")) << "[Trash Info]\nPath=/x\n";
            }
            ::_exit(0);
        }
        ::waitpid(child, nullptr, 0);
    });
    std::printf("made %d items of %zu-byte names in %.1f s\n", items, nameLength, making);

    bh::TUniqueFd fd;
    if (bh::OpenDirectory(trash.string(), fd) != bh::ERROR_SUCCESS)
        return 2;
    const long before = PeakKilobytes();
    bh::TTrashFolderPlan plan;
    const double listing = Seconds([&] {
        plan =
            bh::PlanTrashFolderRemoval(fd.Get(), trash.string(), {.Uid = static_cast<uint32_t>(::getuid())});
    });
    const long after = PeakKilobytes();
    std::printf(
        "listing: %.2f s, peak memory +%.1f MB; first pass %zu items (%zu entries, %.1f MB of names), "
        "%zu kept for later passes, %lld offered; %s\n",
        listing, (after - before) / 1024.0, plan.First.Items.size(),
        plan.First.Plan.Entries.size() + plan.First.InfoPlan.Entries.size(),
        (plan.First.Plan.NameBytes + plan.First.InfoPlan.NameBytes) / 1048576.0, plan.Later.size(),
        static_cast<long long>(plan.Offered), Load().c_str());
    plan = {};
    // What any listing of it costs: files/ and info/ read with each entry's status.
    const double bare = Seconds([&] {
        for (const char* part : {"files", "info"}) {
            bh::TUniqueFd folder;
            bh::TDirectoryEnumerator enumerator;
            if (bh::OpenDirectory((trash / part).string(), folder) == bh::ERROR_SUCCESS)
                enumerator.List(folder.Get(), bh::TListingDetail::Status);
        }
    });
    std::printf("bare listing of files/ and info/ with status: %.2f s; %s\n", bare, Load().c_str());

    // Cancelled 100 ms into a listing: how long it goes on.
    std::atomic<bool> cancelled = false;
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancelledAt = std::chrono::steady_clock::now();
        cancelled = true;
    });
    plan = bh::PlanTrashFolderRemoval(
        fd.Get(), trash.string(),
        {.Uid = static_cast<uint32_t>(::getuid()), .IsCancelled = [&cancelled] { return cancelled.load(); }});
    const auto returned = std::chrono::steady_clock::now();
    canceller.join();
    std::printf("cancelled listing: returned %.1f ms after the cancel (%s), offered %lld; %s\n",
                std::chrono::duration<double, std::milli>(returned - cancelledAt).count(),
                plan.Cancelled ? "cancelled" : "it had ended before", static_cast<long long>(plan.Offered),
                Load().c_str());
    fs::remove_all(trash);
    return 0;
}
