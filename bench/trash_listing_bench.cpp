// What a Trash clean-up costs: one reading of the machine's own procfs
// (every process's descriptors, working folder, root and mapped files, each
// mapping looked at through its map_files link); the listing of a Trash of
// ITEMS items of long names (with their .trashinfo files) within the plan's
// limits: its time and the growth of the process's peak memory (beside a
// bare listing of the same folders), and how soon a listing stops once
// cancelled; then the emptying of that Trash as the window does it, its
// listing (ListRecycleBin, on the mounts the bench names: none) and its
// removal (EmptyRecycleBinAsync), with their times and the peak memory of
// each over the idle process, beside `rm -rf` of the same folders; and how
// soon an emptying stops when its Cancel comes at the slowest point of a
// pass: as the pass's last item is reached, before its .trashinfo files'
// turn. The Trash is the home Trash of a data folder of the bench's own
// under the temporary folder, never the machine's. The machine's load is
// printed beside each figure.
// Usage: brenhavel-trash-listing-bench [ITEMS] [NAME_LENGTH]

#include "fileops/recycle_bin.h"
#include "fileops/trash_item_removal.h"
#include "foundation/plain_ui_loop.h"
#include "foundation/ui_thread.h"
#include "platform/directory_enumerator.h"
#include "platform/process_held_entries.h"
#include "platform/win32_error.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// The resident set now, in kilobytes.
long ResidentKilobytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A Trash folder of `items` items of `nameLength`-byte names, made by a
// child of its own, so that what making it takes stays out of this process.
double MakeTrash(const fs::path& trash, int items, size_t nameLength) {
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    return Seconds([&] {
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
}

// The high-water mark of the resident set, in kilobytes, and its reset to
// the resident set now (the kernel's own, /proc/self/clear_refs).
long HighWaterKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}
void ResetHighWater() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The emptying as the window does it: the listing of the user's Trash on
// no mount but the home Trash, then its removal on a worker of its own,
// the UI thread a plain loop. With `cancelAtInfoTurn`, Cancel comes as the
// first pass's last item is reached: what follows is its .trashinfo
// files' turn, and how long the emptying went on after it is measured.
struct TEmptying {
    double ListingSeconds = 0;
    double RemovalSeconds = 0;
    long IdleKilobytes = 0;
    long ListingPeakKilobytes = 0; // over idle
    long RemovalPeakKilobytes = 0; // over idle
    int64_t Offered = 0;
    int64_t FirstPassItems = 0;
    double StopMilliseconds = -1;
    bh::TListedRemovalTally Tally;
    bh::HRESULT Result = bh::S_OK;
};
TEmptying EmptyAsTheWindowDoes(bool cancelAtInfoTurn) {
    TEmptying emptying;
    auto loop = std::make_shared<bh::TPlainUiLoop>();
    bh::TUiThreadInstallation installation(loop);
    emptying.IdleKilobytes = ResidentKilobytes();
    ResetHighWater();
    bh::TRecycleBinListing listing;
    emptying.ListingSeconds = Seconds([&] {
        emptying.Result = bh::ListRecycleBin("", listing, {.MountPoints = std::vector<std::string>{}});
    });
    emptying.ListingPeakKilobytes = HighWaterKilobytes() - emptying.IdleKilobytes;
    emptying.Offered = listing.Offered;
    for (const bh::TTrashFolderPlan& folder : listing.Folders)
        for (const bh::TTrashListedEntry& item : folder.First.Items)
            emptying.FirstPassItems += item.Role == bh::TTrashEntryRole::teItem;
    if (emptying.Result != bh::S_OK)
        return emptying;

    std::atomic<bool> cancelled = false;
    std::chrono::steady_clock::time_point cancelledAt, returned;
    bool done = false;
    const int64_t cancelAt = emptying.FirstPassItems;
    const auto begin = std::chrono::steady_clock::now();
    bh::EmptyRecycleBinAsync(
        0, "", std::move(listing), bh::SHERB_NOCONFIRMATION,
        [&](const bh::TFileOperationResult& result, const bh::TListedRemovalTally& tally) {
            returned = std::chrono::steady_clock::now();
            emptying.Result = result.HResult;
            emptying.Tally = tally;
            done = true;
        },
        0,
        {.IsCancelled = [&cancelled] { return cancelled.load(); },
         .OnProgress =
             [&](int64_t doneItems, int64_t) {
                 if (cancelAtInfoTurn && doneItems >= cancelAt && !cancelled.load()) {
                     cancelledAt = std::chrono::steady_clock::now();
                     cancelled = true;
                 }
             }});
    loop->RunUntil([&] { return done; });
    emptying.RemovalSeconds = std::chrono::duration<double>(returned - begin).count();
    emptying.RemovalPeakKilobytes = HighWaterKilobytes() - emptying.IdleKilobytes;
    if (cancelled.load())
        emptying.StopMilliseconds = std::chrono::duration<double, std::milli>(returned - cancelledAt).count();
    return emptying;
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

    // The Trash is the home Trash of a data folder of the bench's own.
    const fs::path home =
        fs::temp_directory_path() / ("bh-trash-listing-bench-" + std::to_string(::getpid()));
    const fs::path trash = home / "data" / "Trash";
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    // rm -rf of the Trash's two folders, from a child forked while this process is small.
    std::printf("made %d items of %zu-byte names in %.1f s\n", items, nameLength,
                MakeTrash(trash, items, nameLength));
    rusage removal{};
    const double rm = Seconds([&] {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/rm", "rm", "-rf", (trash / "files").c_str(), (trash / "info").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::wait4(child, &status, 0, &removal);
    });
    std::printf("rm -rf files/ info/: %.1f s, peak memory %.1f MB; %s\n", rm, removal.ru_maxrss / 1024.0,
                Load().c_str());

    std::printf("made %d items of %zu-byte names in %.1f s\n", items, nameLength,
                MakeTrash(trash, items, nameLength));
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
    fd = {};
    plan = {};

    // The emptying as the window does it, listing and removal, in a child
    // of its own: its peak is its own.
    std::fflush(stdout);
    if (const pid_t child = ::fork(); child == 0) {
        const TEmptying emptying = EmptyAsTheWindowDoes(false);
        std::printf("emptying as the window does it: listing %.1f s (peak memory +%.1f MB over idle), "
                    "removal %.1f s (peak memory +%.1f MB over idle), %.1f s in all; %.1f MB resident "
                    "idle; %lld offered, %lld files removed, %lld left; %s\n",
                    emptying.ListingSeconds, emptying.ListingPeakKilobytes / 1024.0, emptying.RemovalSeconds,
                    emptying.RemovalPeakKilobytes / 1024.0, emptying.ListingSeconds + emptying.RemovalSeconds,
                    emptying.IdleKilobytes / 1024.0, static_cast<long long>(emptying.Offered),
                    static_cast<long long>(emptying.Tally.FilesRemoved),
                    static_cast<long long>(emptying.Tally.FilesLeft), Load().c_str());
        std::fflush(stdout);
        ::_exit(0);
    } else {
        ::waitpid(child, nullptr, 0);
    }

    // Cancelled as the first pass's last item is reached, before its
    // .trashinfo files' turn: how long the emptying goes on.
    std::printf("made %d items of %zu-byte names in %.1f s\n", items, nameLength,
                MakeTrash(trash, items, nameLength));
    {
        const TEmptying emptying = EmptyAsTheWindowDoes(true);
        std::printf("emptying cancelled at the last item of its first pass (%lld items): returned %.1f ms "
                    "after the cancel (-1: it had ended before); %lld files removed, %lld left (%lld as "
                    "cancelled); %s\n",
                    static_cast<long long>(emptying.FirstPassItems), emptying.StopMilliseconds,
                    static_cast<long long>(emptying.Tally.FilesRemoved),
                    static_cast<long long>(emptying.Tally.FilesLeft),
                    static_cast<long long>(emptying.Tally.Stayed.Cancelled), Load().c_str());
    }

    fs::remove_all(home);
    return 0;
}
