// brenhavel-schedules-bench: the schedules' listing and the Schedules
// window's refresh, against an in-process double of the user manager that
// records its calls (no systemctl is started), in a temporary home:
//
//   brenhavel-schedules-bench [--runs N]
//
// Each listing is measured twice: against the in-process double, and against
// a recording `systemctl` script first on PATH, the double the tests use on
// machines without a user manager (one process a query, as the real tool).
//
//   load:    ListScheduledScanTasks of 1 and of 50 schedules (store files, unit
//            files compared with what the definitions give, last-run.txt, the
//            next runs), best and median of the runs, and the manager queries
//   refresh: the 5-second refresh's part on the UI thread when nothing changed,
//            with 50 schedules listed in the window
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "platform/file_system.h"
#include "platform/systemd_user_manager.h"
#include "schedule/last_run_file.h"
#include "schedule/schedule_paths.h"
#include "schedule/scheduled_scan_tasks.h"
#include "schedule/widgets/scheduled_scans_window.h"
#include "ui/widgets/theme_application.h"

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (shared machine, %u processors)\n", when, load[0], load[1],
                    load[2], std::thread::hardware_concurrency());
}

// The user manager as a recording double: every unit inactive.
class TRecordingManager : public ISystemdUserManager {
public:
    std::atomic<int> Queries{0};
    void DaemonReload() override {}
    void EnableNow(const std::vector<std::string>&) override {}
    void DisableNow(const std::vector<std::string>&) override {}
    void Start(const std::string&) override {}
    void Stop(const std::vector<std::string>&) override {}
    std::vector<TUnitProperties> Show(const std::vector<std::string>& Units,
                                      const std::vector<std::string>&) override {
        ++Queries;
        std::vector<TUnitProperties> result;
        for (const std::string& unit : Units)
            result.push_back({{"Id", unit}, {"ActiveState", "inactive"}});
        return result;
    }
    void EnableLinger() override {}
    void DisableLinger() override {}
    bool IsLingerEnabled() override { return false; }
    bool IsAvailable() override { return true; }
};

struct TTimes {
    std::vector<double> Values;
    double Best() const { return *std::min_element(Values.begin(), Values.end()); }
    double Median() const {
        std::vector<double> sorted = Values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

TScheduledScanDefinition Schedule(const std::string& home, int index) {
    TScheduledScanDefinition d = TScheduledScanDefinition::CreateDefault(home);
    d.Name = "Schedule " + std::to_string(index);
    d.OutputDirectory = GetScheduledOutputFolder(d.Name);
    d.Recurrence = static_cast<TScheduledScanRecurrence>(index % 4);
    d.Interval = 1 + index % 3;
    d.DaysOfWeek = 0x7F;
    return d;
}

// A recording systemctl in the folder: it logs its arguments and answers
// `show` with every unit inactive.
void WriteRecordingSystemctl(const std::string& folder) {
    const std::string path = folder + "/systemctl";
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(
        "#!/bin/sh\n"
        "echo \"$*\" >> \"$0.calls\"\n"
        "[ \"$2\" = show ] || exit 0\n"
        "shift 3\n"
        "first=1\n"
        "for unit; do [ $first = 1 ] || echo; first=0; echo \"Id=$unit\"; echo ActiveState=inactive; done\n",
        file);
    std::fclose(file);
    chmod(path.c_str(), 0755);
}

TTimes TimeLoads(int runs, size_t expected) {
    TTimes times;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        const std::vector<TScheduledScanTaskInfo> tasks = ListScheduledScanTasks();
        times.Values.push_back(Ms(start));
        if (tasks.size() != expected)
            std::fprintf(stderr, "listed %zu schedules, not %zu\n", tasks.size(), expected);
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 20;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char folder[] = "/tmp/bh-schedules-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string home = folder;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    auto manager = std::make_shared<TRecordingManager>();
    SetSystemdUserManager(manager);

    QApplication application(argc, argv);
    InitializeTheme();
    PrintLoad("before");

    RegisterScheduledScanTask(Schedule(home, 0));
    manager->Queries = 0;
    const TTimes one = TimeLoads(runs, 1);
    const int queriesOne = manager->Queries;
    for (int i = 1; i < 50; ++i) {
        const TScheduledScanDefinition d = Schedule(home, i);
        RegisterScheduledScanTask(d);
        if (i % 2 == 0) {
            TLastRunRecord lastRun;
            lastRun.Time = NowLocal() - 1;
            lastRun.ExitCode = i % 7;
            WriteLastRunFile(d.OutputDirectory, lastRun);
        }
    }
    manager->Queries = 0;
    const TTimes fifty = TimeLoads(runs, 50);
    std::printf("in-process double:\n");
    std::printf("  load 1 schedule:    best %7.2f ms, median %7.2f ms, %d manager queries in %d loads\n",
                one.Best(), one.Median(), queriesOne, runs);
    std::printf("  load 50 schedules:  best %7.2f ms, median %7.2f ms, %d manager queries in %d loads\n",
                fifty.Best(), fifty.Median(), manager->Queries.load(), runs);
    std::printf("  ratio 50/1 (medians): %.2f\n", fifty.Median() / one.Median());

    {
        // The same against the recording systemctl: a second home with one schedule, then this one.
        const std::string tools = home + "/tools";
        std::system(("mkdir -p '" + tools + "'").c_str());
        WriteRecordingSystemctl(tools);
        const std::string path = tools + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        SetSystemdUserManager(CreateSystemctlUserManager());
        const std::string fiftyHome = std::getenv("XDG_CONFIG_HOME");
        setenv("XDG_CONFIG_HOME", (home + "/config-one").c_str(), 1);
        SetSystemdUserManager(manager);
        RegisterScheduledScanTask(Schedule(home, 0));
        SetSystemdUserManager(CreateSystemctlUserManager());
        const TTimes toolOne = TimeLoads(runs, 1);
        setenv("XDG_CONFIG_HOME", fiftyHome.c_str(), 1);
        const TTimes toolFifty = TimeLoads(runs, 50);
        std::printf("recording systemctl on PATH:\n");
        std::printf("  load 1 schedule:    best %7.2f ms, median %7.2f ms\n", toolOne.Best(),
                    toolOne.Median());
        std::printf("  load 50 schedules:  best %7.2f ms, median %7.2f ms\n", toolFifty.Best(),
                    toolFifty.Median());
        std::printf("  ratio 50/1 (medians): %.2f\n", toolFifty.Median() / toolOne.Median());
        SetSystemdUserManager(manager);
    }
    {
        TfrmScheduledScans window(nullptr, home, "", [] {}, {});
        window.show();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (window.GetItems().size() < 50 && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        TTimes refresh;
        for (int i = 0; i < runs; ++i) {
            std::vector<TScheduledScanTaskInfo> items = ListScheduledScanTasks(); // the worker's part
            const Clock::time_point start = Clock::now();
            window.ApplyRefreshed(std::move(items));
            refresh.Values.push_back(Ms(start));
        }
        std::printf("refresh, unchanged, UI thread: best %6.3f ms, median %6.3f ms (50 schedules shown)\n",
                    refresh.Best(), refresh.Median());
    }
    PrintLoad("after");
    std::system(("rm -rf '" + home + "'").c_str());
    return 0;
}
