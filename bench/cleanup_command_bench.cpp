// brenhavel-cleanup-command-bench: the UI thread while a clean-up command
// runs behind its wait window. A stand-in tool first on PATH sleeps and
// prints; the longest wait of a 10 ms UI timer from the click to the
// completion (the goal: under 50 ms) and the whole run, per run:
//
//   brenhavel-cleanup-command-bench [--runs N] [--tool-ms N]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "cleanup/cleanup_command_runner.h"
#include "cleanup/widgets/cleanup_controller.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "support/fake_shell.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/overview_refresh_requests.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/qt_user_interaction.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using namespace bh;

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (shared machine)\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int toolMs = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--tool-ms") == 0)
            toolMs = std::atoi(argv[i + 1]);
    }
    if (runs < 1 || toolMs < 0) {
        std::fprintf(stderr, "usage: brenhavel-cleanup-command-bench [--runs N] [--tool-ms N]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    test::TempFolder tools;
    const std::string tool = tools.WriteFile(
        "bench-tool", "#!/bin/sh\nsleep " + std::to_string(toolMs / 1000.0) + "\nseq 1 20000\nexit 0\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    test::ScopedEnv path{"PATH", tools.Path() + ":/usr/bin:/bin"};

    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation interaction(user);
    QWidget owner;
    owner.resize(800, 600);
    owner.show();

    TScanSession session;
    session.GetState().PublishCurrentScan(
        std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = tools.Path(), .SerialNumber = 1}));
    test::FakeShell shell;
    shell.Owner = WindowHandleOf(&owner);
    TOverviewRefreshRequests overviewRefreshes;
    TCleanupController controller(session, shell, overviewRefreshes);
    // The controller's wait window over the owner; the refresh goes to the fake shell, whose list ends a run.
    TCleanupKitParts parts = controller.GetKitParts();
    parts.RefreshFolders = [&shell](TFolderRefreshRequest request) {
        return shell.RefreshScanFolders(std::move(request));
    };
    TCleanupCommandRunner runner(TCleanupKit(session, shell, overviewRefreshes, std::move(parts)));
    PrintLoad("before");
    bench::TTimes waits, totals;
    for (int run = 0; run < runs; ++run) {
        user->Answer({idYes});
        const size_t refreshes = shell.Refreshes.size();
        TOverviewEntry entry;
        entry.ActionData = tools.Path() + "/cache\r\n";
        TCleanupCommand command;
        command.Prompt = "Run the tool?";
        command.Caption = "Bench cleanup";
        command.Program = "bench-tool";
        const auto start = std::chrono::steady_clock::now();
        waits.Add(bench::LongestTimerWait([&] { runner.Run(entry, command); },
                                          [&] { return shell.Refreshes.size() > refreshes; }));
        totals.Add(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    waits.Print("longest UI wait while the command runs");
    totals.Print(("whole run of a " + std::to_string(toolMs) + " ms tool").c_str());
    PrintLoad("after");
    return 0;
}
