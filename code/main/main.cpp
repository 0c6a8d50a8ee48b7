// The program's entry: a windowless scheduled scan, an elevated relaunch of
// itself, or the interactive program with its main window.

#include "foundation/diagnostic_log.h"
#include "main/startup.h"
#include "main/version.h"
#include "main/widgets/elevation_dialogs.h"
#include "main/widgets/main_window.h"
#include "platform/blocking_check.h"
#include "platform/directory_enumerator.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_application.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef BH_USE_MIMALLOC
#include <mimalloc.h>
#endif

namespace {

// The memory manager favours speed: memory is committed eagerly and freed
// pages go back to the system late, but at once when their thread ends (a
// scan's listing threads end with it).
void ConfigureMemoryManager() {
#ifdef BH_USE_MIMALLOC
    mi_option_enable(mi_option_eager_commit);
    mi_option_set(mi_option_decommit_delay, 500);
    mi_option_enable(mi_option_abandoned_page_decommit);
#endif
}

// How long work left at the window's close may take to end.
constexpr int kLeftoverWorkMs = 5000;

// Runs the events of the work left running (its ends are queued calls) until
// it ended or the time passed; true when none is left.
bool LetLeftoverWorkEnd(bh::TMainWindow& window) {
    const bh::TScanSession& session = window.GetSession();
    if (!session.HasWorkLeftRunning())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (!session.HasWorkLeftRunning())
            loop.quit();
    });
    deadline.start(kLeftoverWorkMs);
    look.start(20);
    loop.exec();
    return !session.HasWorkLeftRunning();
}

// The exit code, once the lines logged so far reached the diagnostic log or
// the bound passed: its writer runs on a thread of its own, which the
// process's end does not wait for.
int AfterLogWritten(int exitCode) {
    bh::FlushDiagnosticLog(bh::kDiagnosticLogExitBound);
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Brenhavel %s\n", bh::kProgramVersion);
        return exitCode;
    }
    ConfigureMemoryManager();
    bh::RaiseOpenFileLimit();
    std::vector<std::string> arguments(argv + 1, argv + argc);

    // A scheduled run has no window and may have no display: it is decided
    // before the widget application, which needs one.
    if (bh::RunScheduledScanFromCommandLine(arguments, exitCode))
        return AfterLogWritten(exitCode);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brenhavel"));

    auto uiThread = bh::TQtUiThread::Create();
    bh::TUiThreadInstallation installation(uiThread);
    // The windows' thread never waits on a disk or another program; a call
    // that could is named once per place in the diagnostic log.
    bh::TNonBlockingThreadMark uiThreadMark;
    bh::SetBlockingReportSink(
        [](const bh::TBlockingReport& report) { bh::LogDiagnostic("UiThread", report.Line); });
    bh::TUserInteractionInstallation interaction(std::make_shared<bh::TQtUserInteraction>());
    bh::TElevatedRelaunchServices relaunch;
    relaunch.ShowFailure = [](bh::DWORD errorCode) { bh::ShowElevationFailure(nullptr, errorCode); };
    if (bh::RelaunchElevatedAtStartup(arguments, relaunch))
        return AfterLogWritten(0);
    bh::InitializeTheme();

    int result = 0;
    {
        bh::TMainWindow window(arguments);
        window.show();
        // A loop that runs inside this one is a box of a command (IsInNestedLoop).
        result = uiThread->RunEventLoop();
        // Work the window asked to stop gets a few seconds to end; what does
        // not (a read on a mount that does not answer, a call another program
        // does not answer) ends with the process: nothing frees what it
        // reads, and nobody waits for it.
        if (!LetLeftoverWorkEnd(window)) {
            window.SaveWindowOptions();
            std::quick_exit(AfterLogWritten(exitCode != 0 ? exitCode : result));
        }
    }
    return AfterLogWritten(exitCode != 0 ? exitCode : result);
}
