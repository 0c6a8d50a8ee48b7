// brenhavel-component-cleanup-bench: the UI thread's share of a component-store
// clean-up whose stand-in command writes 10 MB of DISM-like output in steps,
// each with a percentage. Each poll (the 500 ms state timer's step) is timed
// with the output window hidden (reading and parsing only) and shown (the
// new text added to it), and whether the window shows the last percentage
// one poll after the command wrote it:
//
//   brenhavel-component-cleanup-bench [--megabytes N] [--steps N] [--poll-ms N]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "apps/action_data_text.h"
#include "cleanup/overview_action_dispatcher.h"
#include "cleanup/widgets/command_output_form.h"
#include "cleanup/widgets/component_store_cleanup.h"
#include "scan/indexed_root_folder.h"
#include "support/fake_shell.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"
#include "ui/overview_refresh_requests.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/qt_user_interaction.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

using namespace bh;

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f (shared machine)\n", when, load[0], load[1], load[2]);
}

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Polls until the command ended; the wall and the UI thread's processor time of each poll.
bench::TTimes RunOnce(TComponentStoreCleanup& cleanup, TOverviewActionDispatcher& actions,
                      test::ScriptedUserInteraction& user, int pollMs, bool showWindow,
                      bool& lastPercentageShown, bench::TTimes& cpu) {
    user.Answer({idYes});
    // The row's action as the overview raises it: through the dispatcher, with the kit of its policy.
    actions.Dispatch({.Path = "/winsxs",
                      .Amount = 1,
                      .Action = oaCleanComponentStore,
                      .ActionData = StringArrayToText({"/winsxs"})});
    if (!showWindow)
        cleanup.GetOutputForm()->CloseButtonClick();
    bench::TTimes polls;
    while (cleanup.IsRunning()) {
        QThread::msleep(pollMs);
        QCoreApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMs();
        cleanup.UpdateComponentCleanup();
        cpu.Add(ThreadCpuMs() - cpuStart);
        polls.Add(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    lastPercentageShown =
        !showWindow || cleanup.GetOutputForm()->GetStatusLabel()->text() ==
                           QStringLiteral("Windows cleanup completed. Refresh the overview when ready.");
    return polls;
}

} // namespace

int main(int argc, char** argv) {
    int megabytes = 10;
    int steps = 40;
    int pollMs = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--steps") == 0)
            steps = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--poll-ms") == 0)
            pollMs = std::atoi(argv[i + 1]);
    }
    if (megabytes < 1 || steps < 1 || pollMs < 1) {
        std::fprintf(stderr,
                     "usage: brenhavel-component-cleanup-bench [--megabytes N] [--steps N] [--poll-ms N]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    test::TempFolder work;
    test::ScopedEnv temp{"TMPDIR", work.MakeFolder("tmp")};
    // Lines of 64 bytes; each step ends with its percentage, a step every 250 ms.
    const long linesPerStep = static_cast<long>(megabytes) * 1024 * 1024 / 64 / steps;
    const std::string script = work.WriteFile(
        "dism.sh", "#!/bin/sh\ni=1\nwhile [ $i -le " + std::to_string(steps) +
                       " ]; do\n"
                       "  yes '[==========                    ] Processing component store.' | head -n " +
                       std::to_string(linesPerStep) +
                       "\n"
                       "  printf '[=====  %d.0%%  ]\\n' $((i * 100 / " +
                       std::to_string(steps) + "))\n  i=$((i + 1))\n  sleep 0.25\ndone\nexit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    auto user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation interaction(user);
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    TScanSession session;
    test::FakeShell shell;
    shell.Owner = WindowHandleOf(&owner);
    shell.RunQueuedRefreshes = false;
    TComponentStoreCleanupServices services;
    services.Command = [script] { return TComponentCleanupCommand{.Argv = {script}, .Unavailable = {}}; };
    TOverviewRefreshRequests overviewRefreshes;
    TComponentStoreCleanup cleanup(session, shell, overviewRefreshes, services);
    TOverviewActionDispatcher actions(TCleanupKit(session, shell, overviewRefreshes));
    cleanup.RegisterActions(actions);

    PrintLoad("before");
    std::printf("%d MB in %d steps, a poll every %d ms\n", megabytes, steps, pollMs);
    for (bool shown : {false, true}) {
        bool lastShown = false;
        bench::TTimes cpu;
        const bench::TTimes polls = RunOnce(cleanup, actions, *user, pollMs, shown, lastShown, cpu);
        polls.Print(shown ? "one poll, output window shown" : "one poll, output window closed");
        cpu.Print("  its processor time on the UI thread");
        if (shown)
            std::printf("  the window shows the end after the last poll: %s\n", lastShown ? "yes" : "no");
    }
    PrintLoad("after");
    return 0;
}
