// What a Trash clean-up costs: one reading of the machine's own procfs
// (every process's descriptors, working folder, root and mapped files, each
// mapping looked at through its map_files link); the listing of a Trash of
// ITEMS items of long names (with their .trashinfo files) within the plan's
// limits: its time and the growth of the process's peak memory (beside a
// bare listing of the same folders), and how soon a listing stops once
// cancelled; then the emptying of that Trash as the window does it, its
// listing (ListRecycleBin, on the mounts the bench names: none) and its
// removal (EmptyRecycleBinAsync), with their times and the peak memory of
// each over the idle process; how soon an emptying stops when its Cancel
// comes at the slowest point of a pass: as the pass's last item is reached,
// before its .trashinfo files' turn; the same emptying through the real main
// window (Tools > Empty Trash), its peak memory over the idle window at the
// question and in all, with the Trash outside the scanned folder and inside
// it; and `rm -rf` of the same folders. The Trash is the home Trash of a
// data folder of the bench's own (in /dev/shm when it has room, else the
// temporary folder, or DIR), never the machine's; it is made once by a few
// threads and topped up between the runs. The machine's load is printed
// beside each figure.
// Usage: brenhavel-trash-listing-bench [ITEMS] [NAME_LENGTH] [--dir DIR] [--window-only]
// (--window-only: the window's run with the Trash outside the scan alone, in this process,
// for a heap profiler).

#include "fileops/recycle_bin.h"
#include "fileops/trash_item_removal.h"
#include "foundation/plain_ui_loop.h"
#include "foundation/ui_thread.h"
#include "platform/directory_enumerator.h"
#include "platform/process_held_entries.h"
#include "platform/win32_error.h"

#ifdef BH_TRASH_BENCH_WINDOW
#include "cleanup/widgets/temp_and_trash_cleanup.h"
#include "main/support/settled_window.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "session/scan_session.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/theme_application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QToolButton>
#include <mutex>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/statvfs.h>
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

double Megabytes(long kilobytes) {
    return kilobytes / 1024.0;
}

// The item names of the Trash: `nameLength` bytes each.
std::string ItemName(int i, size_t nameLength) {
    std::string name = std::to_string(i) + "-";
    name.resize(std::max(nameLength, name.size()), 'n');
    return name;
}

// Fills the Trash folder up to `items` items of `nameLength`-byte names, each
// with its .trashinfo, a few threads at a time, in a child of its own so
// that what making them takes stays out of this process. What is there
// already stays: the runs that removed a part top it up.
double FillTrash(const fs::path& trash, int items, size_t nameLength) {
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    return Seconds([&] {
        const pid_t child = ::fork();
        if (child == 0) {
            const int files = ::open((trash / "files").c_str(), O_RDONLY | O_DIRECTORY);
            const int info = ::open((trash / "info").c_str(), O_RDONLY | O_DIRECTORY);
            const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
            std::vector<std::thread> makers;
            for (unsigned t = 0; t < threads; ++t)
                makers.emplace_back([=] {
                    static constexpr char kInfo[] =
                        "[Trash Info]\nPath=/x\nDeletionDate=2024-01-01T00:00:00\n";
                    for (int i = static_cast<int>(t); i < items; i += static_cast<int>(threads)) {
                        const std::string name = ItemName(i, nameLength);
                        const int item = ::openat(files, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                        if (item < 0)
                            continue; // there already
                        const bool written = ::write(item, "x", 1) == 1;
                        ::close(item);
                        const int text =
                            ::openat(info, (name + ".trashinfo").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                        if (text >= 0 && written && ::write(text, kInfo, sizeof kInfo - 1) < 0)
                            ::_exit(1);
                        if (text >= 0)
                            ::close(text);
                    }
                });
            for (std::thread& maker : makers)
                maker.join();
            ::_exit(0);
        }
        ::waitpid(child, nullptr, 0);
    });
}

// Runs `work` in a child of its own, so that its peak is its own; in this
// process when `here`.
void RunApart(bool here, const std::function<void()>& work) {
    std::fflush(stdout);
    if (here) {
        work();
        return;
    }
    if (const pid_t child = ::fork(); child == 0) {
        work();
        std::fflush(stdout);
        ::_exit(0);
    } else {
        ::waitpid(child, nullptr, 0);
    }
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

#ifdef BH_TRASH_BENCH_WINDOW
// A user who answers Yes and notes the peak memory as each box comes.
class TMeasuringUser : public bh::IUserInteraction {
public:
    struct TBox {
        std::string Caption;
        std::string Text;
        long PeakKilobytes = 0;
        double Seconds = 0;
    };
    bh::TDialogResult ShowMessageBox(const bh::TMessageBoxRequest& request) override {
        std::lock_guard lock(fLock);
        fBoxes.push_back({request.Caption, request.Text, HighWaterKilobytes(),
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count()});
        return bh::idYes;
    }
    bool IsWindow(bh::TWindowHandle) override { return true; }
    void DisableWindow(bh::TWindowHandle) override {}
    void EnableWindow(bh::TWindowHandle) override {}
    void CloseWindow(bh::TWindowHandle) override {}

    void Start() {
        std::lock_guard lock(fLock);
        fStart = std::chrono::steady_clock::now();
    }
    std::vector<TBox> Boxes() const {
        std::lock_guard lock(fLock);
        return fBoxes;
    }

private:
    mutable std::mutex fLock;
    std::vector<TBox> fBoxes;
    std::chrono::steady_clock::time_point fStart = std::chrono::steady_clock::now();
};

template <typename TDone> void ProcessEventsUntil(TDone done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// Tools > Empty Trash through the real main window on `scanned`, as the
// program wires it (the Trash of no mount but the home Trash's): the peak
// memory over the idle window as the question comes (the listing) and in all.
void EmptyThroughTheWindow(const char* what, const std::string& scanned) {
    int argc = 1;
    char name[] = "brenhavel-trash-listing-bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    bh::TUiThreadInstallation uiThread(bh::TQtUiThread::Create());
    auto user = std::make_shared<TMeasuringUser>();
    bh::TUserInteractionInstallation interaction(user);
    bh::InitializeTheme();
    bh::TMainWindowServices services;
    services.ShowError = [](QWidget*, const std::string&, const std::string&) {};
    services.ShowInformation = [](QWidget*, const std::string&) {};
    services.WatchMountTable = [](std::function<void()>) { return nullptr; };
    services.ListTrashMountPoints = [] { return std::vector<std::string>{}; };
    bh::TMainWindow window({scanned}, services);
    window.resize(1200, 800);
    window.show();
    ProcessEventsUntil(
        [&] { return window.GetCompletedScanCount() >= 1 && bh::test::IsWindowSettled(window); });
    const long idle = ResidentKilobytes();
    ResetHighWater();
    user->Start();
    const auto begin = std::chrono::steady_clock::now();
    // As a user does it: the Tools drop-down opens (its totals read the
    // Trash), and a second later, while they may still be read, Empty
    // Trash is clicked.
    auto* button = window.findChild<QToolButton*>(QStringLiteral("btnTempFolders"));
    QMenu* menu = button ? button->menu() : nullptr;
    QAction* empty = nullptr;
    if (menu)
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Empty Trash"))
                empty = action;
    if (empty) {
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        QElapsedTimer look;
        look.start();
        while (look.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::printf("the drop-down's Trash header at the click: \"%s\"\n",
                    menu->actions().front()->text().toStdString().c_str());
        menu->hide();
        empty->trigger();
    } else {
        std::printf("(the Tools drop-down was not found: Empty Trash called directly)\n");
        window.GetFeatures().GetTempAndTrash().EmptyCurrentUserRecycleBin();
    }
    const auto summarised = [&] {
        for (const TMeasuringUser::TBox& box : user->Boxes())
            if (box.Caption.find("cleanup") != std::string::npos || box.Caption == "Trash cleanup")
                return true;
        return false;
    };
    ProcessEventsUntil(
        [&] { return summarised() && window.isEnabled() && bh::test::IsWindowSettled(window); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const long peak = HighWaterKilobytes();
    const std::vector<TMeasuringUser::TBox> boxes = user->Boxes();
    std::printf("through the window, %s: %.1f MB resident idle; ", what, Megabytes(idle));
    for (const TMeasuringUser::TBox& box : boxes)
        std::printf("at \"%s\" (%.1f s): peak memory +%.1f MB over idle; ", box.Caption.c_str(), box.Seconds,
                    Megabytes(box.PeakKilobytes - idle));
    std::printf("in all (%.1f s, to the settled window): peak memory +%.1f MB over idle; %s\n", seconds,
                Megabytes(peak - idle), Load().c_str());
    if (!boxes.empty())
        std::printf("  summary: %s\n", boxes.back().Text.c_str());
}
#endif

// Where the bench's Trash goes: /dev/shm when it has room for it, else the temporary folder.
fs::path BenchFolder(int items) {
    struct statvfs shm {};
    const uint64_t needed = static_cast<uint64_t>(items) * 2 * 8192 + (uint64_t{1} << 30);
    if (::statvfs("/dev/shm", &shm) == 0 && static_cast<uint64_t>(shm.f_bavail) * shm.f_frsize > needed &&
        shm.f_favail > static_cast<uint64_t>(items) * 2 + 1000)
        return "/dev/shm";
    return fs::temp_directory_path();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string folder;
    bool windowOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (std::strcmp(argv[i], "--window-only") == 0)
            windowOnly = true;
        else
            positional.push_back(argv[i]);
    }
    const int items = positional.size() > 0 ? std::atoi(positional[0].c_str()) : 300000;
    const size_t nameLength =
        positional.size() > 1 ? static_cast<size_t>(std::atoi(positional[1].c_str())) : 200;

    // The Trash is the home Trash of a data folder of the bench's own.
    const fs::path home = (folder.empty() ? BenchFolder(items) : fs::path(folder)) /
                          ("bh-trash-listing-bench-" + std::to_string(::getpid()));
    const fs::path trash = home / "data" / "Trash";
    fs::create_directories(home / "scanned");
    // The temporary folder the Tools drop-down reads beside the Trash is the bench's own, empty.
    fs::create_directories(home / "tmp");
    ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto fill = [&] {
        std::printf("filled the Trash in %s to %d items of %zu-byte names in %.1f s; %s\n", home.c_str(),
                    items, nameLength, FillTrash(trash, items, nameLength), Load().c_str());
    };
    fill();

    if (!windowOnly) {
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

        bh::TUniqueFd fd;
        if (bh::OpenDirectory(trash.string(), fd) != bh::ERROR_SUCCESS)
            return 2;
        const long before = PeakKilobytes();
        bh::TTrashFolderPlan plan;
        const double listing = Seconds([&] {
            plan = bh::PlanTrashFolderRemoval(fd.Get(), trash.string(),
                                              {.Uid = static_cast<uint32_t>(::getuid())});
        });
        const long after = PeakKilobytes();
        std::printf(
            "listing: %.2f s, peak memory +%.1f MB; first pass %zu items (%zu entries, %.1f MB of names), "
            "%zu kept for later passes (%zu bytes each), %lld offered; %s\n",
            listing, Megabytes(after - before), plan.First.Items.size(),
            plan.First.Plan.Entries.size() + plan.First.InfoPlan.Entries.size(),
            (plan.First.Plan.NameBytes + plan.First.InfoPlan.NameBytes) / 1048576.0, plan.Later.size(),
            sizeof(bh::TTrashKeptItem), static_cast<long long>(plan.Offered), Load().c_str());
        plan = {};
        // What any listing of it costs: files/ and info/ read with each entry's status.
        const double bare = Seconds([&] {
            for (const char* part : {"files", "info"}) {
                bh::TUniqueFd partFd;
                bh::TDirectoryEnumerator enumerator;
                if (bh::OpenDirectory((trash / part).string(), partFd) == bh::ERROR_SUCCESS)
                    enumerator.List(partFd.Get(), bh::TListingDetail::Status);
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
        plan = bh::PlanTrashFolderRemoval(fd.Get(), trash.string(),
                                          {.Uid = static_cast<uint32_t>(::getuid()),
                                           .IsCancelled = [&cancelled] { return cancelled.load(); }});
        const auto returned = std::chrono::steady_clock::now();
        canceller.join();
        std::printf("cancelled listing: returned %.1f ms after the cancel (%s), offered %lld; %s\n",
                    std::chrono::duration<double, std::milli>(returned - cancelledAt).count(),
                    plan.Cancelled ? "cancelled" : "it had ended before",
                    static_cast<long long>(plan.Offered), Load().c_str());
        fd = {};
        plan = {};

        // Cancelled as the first pass's last item is reached, before its
        // .trashinfo files' turn: how long the emptying goes on.
        RunApart(false, [] {
            const TEmptying emptying = EmptyAsTheWindowDoes(true);
            std::printf(
                "emptying cancelled at the last item of its first pass (%lld items): returned %.1f ms "
                "after the cancel (-1: it had ended before); %lld files removed, %lld left (%lld as "
                "cancelled); %s\n",
                static_cast<long long>(emptying.FirstPassItems), emptying.StopMilliseconds,
                static_cast<long long>(emptying.Tally.FilesRemoved),
                static_cast<long long>(emptying.Tally.FilesLeft),
                static_cast<long long>(emptying.Tally.Stayed.Cancelled), Load().c_str());
        });
        fill();

        // The emptying as the window does it, listing and removal.
        RunApart(false, [] {
            const TEmptying emptying = EmptyAsTheWindowDoes(false);
            std::printf("emptying as the window does it: listing %.1f s (peak memory +%.1f MB over idle), "
                        "removal %.1f s (peak memory +%.1f MB over idle), %.1f s in all; %.1f MB resident "
                        "idle; %lld offered, %lld files removed, %lld left; %s\n",
                        emptying.ListingSeconds, Megabytes(emptying.ListingPeakKilobytes),
                        emptying.RemovalSeconds, Megabytes(emptying.RemovalPeakKilobytes),
                        emptying.ListingSeconds + emptying.RemovalSeconds, Megabytes(emptying.IdleKilobytes),
                        static_cast<long long>(emptying.Offered),
                        static_cast<long long>(emptying.Tally.FilesRemoved),
                        static_cast<long long>(emptying.Tally.FilesLeft), Load().c_str());
        });
        fill();
    }

#ifdef BH_TRASH_BENCH_WINDOW
    // Tools > Empty Trash through the real main window, the Trash outside
    // the scanned folder and inside it.
    RunApart(windowOnly,
             [&] { EmptyThroughTheWindow("the Trash outside the scan", (home / "scanned").string()); });
    if (!windowOnly) {
        fill();
        RunApart(false, [&] { EmptyThroughTheWindow("the Trash inside the scan", home.string()); });
        fill();
    }
#endif

    if (!windowOnly) {
        // rm -rf of the Trash's two folders, from a child forked while this process is small.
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
    }

    fs::remove_all(home);
    return 0;
}
