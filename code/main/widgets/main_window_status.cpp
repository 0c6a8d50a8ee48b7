// The status bar, the information bar, the command states and the two 500 ms timers.

#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "main/path_box_text.h"
#include "main/scan_status_text.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/scan_status_bar.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

namespace bh {

namespace {

// "hh:nn:ss" of a span of milliseconds.
QString FormatElapsed(uint64_t milliseconds) {
    return QString::fromStdString(FormatElapsedSeconds(milliseconds));
}

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Refreshes the status display first, then lets the folder tree check whether nodes it already
// initialized need sorting again.
void TMainWindow::tmrScanProgressTimer() {
    UpdateScanStatus();
    fFolderTree->CheckResortInitializedNodes();
}

// The window's own steps, then the features' (TScanSession::NotifyHousekeeping).
void TMainWindow::UiStateTimerTimer() {
    // Completes a window close that was put off while work was running. The wait flag is cleared
    // first, so that the next tick does not queue a second close. close() is posted to the event
    // loop and so runs after this handler has returned, and the early return skips the rest of the
    // tick for a window about to close.
    if (fSession.IsCloseWaitingFor(TCloseWait::cwRunningWork) &&
        !fSession.IsWorkRunning(TWorkHold::whWindowClose)) {
        fSession.SetCloseWait(TCloseWait::cwRunningWork, false);
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    fSession.GetRetirement().PruneScanRetirementTasks();
    fSession.GetRetirement().RetryScanRetirements();
    fSession.NotifyHousekeeping();
    // Comes after the housekeeping, so the buttons reflect whatever the features changed in this
    // tick.
    UpdateCommandStates();
    UpdateScanStatus();
}

// Both timers call this, so it must stay cheap and repeatable. Without a scan the folder and file
// labels become empty, and the path box is hidden.
void TMainWindow::UpdateScanStatus() {
    int64_t errors = 0;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    QString folders, files;
    if (scan) {
        errors = scan->GetFailCount();
        uint32_t total = fSession.GetState().MftTotalNodes;
        // A nonzero node total means the counts come from the metadata read and are shown as
        // estimates with "~". Files are the processed nodes less the folders: 5000 processed with
        // 800 folders gives "~" and 4200 files. If folders are ahead of processed, 0 is shown,
        // because the unsigned subtraction would wrap to a huge number.
        if (total != 0) {
            uint32_t readFolders = fSession.GetState().MftFolders;
            uint32_t processed = fSession.GetState().MftProcessedNodes;
            folders = "~" + FromUtf8(FormatCountOf(readFolders, "folder", "folders"));
            files = "~" + FromUtf8(FormatCountOf(processed >= readFolders ? processed - readFolders : 0,
                                                 "file", "files"));
        } else {
            folders = FromUtf8(FormatCountOf(scan->GetTotalFolderNumber(), "folder", "folders"));
            files = FromUtf8(FormatCountOf(scan->GetTotalFileNumber(), "file", "files"));
        }
    }
    fStatusPanels->lblFolders->setText(folders);
    fStatusPanels->lblFiles->setText(files);
    UpdateCurrentPathBox(false);
    // With no scan the capacity bar describes the volume of "/".
    UpdateDriveCapacityBar(scan ? scan->GetFullPath() : std::string("/"));
    UpdateScanProgressBar();
    // The label adds the application's own errors to the scan's failures, so 3 failed items and 2
    // application errors show as 5. The callback is optional.
    if (fStatusPanels->ApplicationErrorCount)
        errors += fStatusPanels->ApplicationErrorCount();
    fStatusPanels->lblErrors->setVisible(errors > 0);
    if (errors > 0)
        fStatusPanels->lblErrors->setText(FromUtf8(FormatCountOf(errors, "error", "errors")));
    fStatusPanels->lblWatchLimit->setVisible(fServices.IsWatchLimitReached());
}

// Two ticks select the state: start 0 means no scan has begun, a nonzero finish means it ended,
// and otherwise it is running. Ended scans must be tested before the running branch, which would
// go on counting time.
void TMainWindow::UpdateScanProgressBar() {
    TStatusTextProgressBar* bar = fStatusPanels->ScanProgressBar;
    uint64_t start = fSession.GetState().ScanStartTick;
    uint64_t finish = fSession.GetState().ScanFinishTick;
    bool dark = GetThemeMode() == TThemeMode::tmDark;
    TThemePalette palette = GetThemePalette();
    QColor textColor =
        dark ? ToQColor(palette.TextColor) : QApplication::palette().color(QPalette::WindowText);
    if (start == 0) {
        bar->SetMarquee(false);
        bar->setValue(0);
        bar->SetText(QString());
        return;
    }
    if (finish != 0) {
        bar->SetMarquee(false);
        bar->setValue(0);
        bar->SetColors(QColor(), textColor);
        // A stopped scan stays shown with what it read; it says so.
        const TIndexedRootFolder* scan = fSession.GetCurrentScan();
        // With no current scan the end counts as completed.
        const TScanEnd end = scan && scan->GetCancelled() ? TScanEnd::seStopped : TScanEnd::seCompleted;
        bar->SetText(QString::fromStdString(ScanEndedText(finish >= start ? finish - start : 0, end)));
        if (fTreeRootCount > 0)
            HideStartHint();
        else
            ShowStartHint("Ready to scan", true);
        return;
    }
    bar->SetColors(dark ? QColor(0, 120, 60) : QColor(0, 176, 80), textColor);
    std::string status, hint;
    bool reading = fSession.GetState().MftReading;
    uint32_t total = fSession.GetState().MftTotalNodes;
    TVolumeFileSystem fileSystem = fSession.GetState().LastDirectFileSystem;
    std::string name = GetVolumeFileSystemName(fileSystem);
    // The order of the cases matters: a requested stop hides any progress, even while metadata is
    // still being read. Only a known node total gives a percentage; the other cases use the
    // marquee.
    if (fScanStop->IsStopping()) {
        status = hint = "Stopping...";
        bar->SetMarquee(true);
    } else if (!reading) {
        status = hint = "Processing files...";
        bar->SetMarquee(true);
    } else if (total != 0) {
        // Widened to 64 bits before multiplying: 50,000,000 nodes times 100 is 5,000,000,000, more
        // than 32 bits hold. With a total of 200,000,000 that gives 25%.
        int64_t percent = static_cast<int64_t>(fSession.GetState().MftProcessedNodes) * 100 / total;
        std::string p = std::to_string(percent) + "%";
        if (fileSystem != vfsUnknown) {
            status = "Reading " + name + " metadata... " + p;
            hint = "Reading " + name + " file system metadata... " + p;
        } else {
            status = "Reading MFT... " + p;
            hint = "Reading the NTFS master file table... " + p;
        }
        bar->SetMarquee(false);
        bar->setValue(static_cast<int>(percent));
    } else {
        if (fileSystem != vfsUnknown) {
            status = "Reading " + name + " metadata...";
            hint = "Reading " + name + " file system metadata...";
        } else {
            status = "Reading MFT...";
            hint = "Reading the NTFS master file table...";
        }
        bar->SetMarquee(true);
    }
    // start has to come from the same tick clock as GetTickCount64, or the elapsed time is
    // meaningless.
    bar->SetText(FromUtf8(status) + " " + FormatElapsed(GetTickCount64() - start));
    // The tree replaces the hint as soon as it has a root, even while the scan is still running.
    if (fTreeRootCount > 0)
        HideStartHint();
    else
        ShowStartHint(hint, false);
}

void TMainWindow::UpdateCurrentPathBox(bool force) {
    TPathBox* box = fStatusPanels->edtCurrentPath;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    bool enabled = scan != nullptr;
    box->setEnabled(enabled);
    box->setVisible(enabled);
    // While the user types in the box, the timers' unforced updates must not overwrite the text.
    // force overrides this for Enter and Escape, which arrive with the focus still in the box.
    if (enabled && (!box->hasFocus() || force)) {
        QString path = FromUtf8(fFolderTree->SelectedPathForBox());
        // Setting an equal text again would move the cursor and drop the selection on every tick.
        if (box->text() != path) {
            box->setText(path);
            // A long path shows from its start, as one reads it.
            if (!box->hasFocus())
                box->setCursorPosition(0);
        }
    } else if (!enabled && !box->text().isEmpty()) {
        box->clear();
    }
}

void TMainWindow::edtCurrentPathEscape() {
    UpdateCurrentPathBox(true);
    fFolderTree->GetView()->setFocus();
}

// Looks the path up in the current scan and selects it in the tree. An empty entry, like Escape,
// brings back the selected node's path.
void TMainWindow::edtCurrentPathEnter() {
    TPathBox* box = fStatusPanels->edtCurrentPath;
    std::string text = CleanPathBoxText(box->text().toStdString());
    box->setText(FromUtf8(text));
    if (text.empty()) {
        UpdateCurrentPathBox(true);
        return;
    }
    // The text is tried as typed first, so an item whose name looks like a variable can still be
    // found. Expansion is the second try, and is skipped when it changes nothing.
    bool found = fFolderTree->SelectPath(text);
    if (!found) {
        std::string expanded = CleanPathBoxText(ExpandEnvironmentVariables(text));
        found = expanded != text && fFolderTree->SelectPath(expanded);
    }
    if (found) {
        // The user goes on in the tree, at the node just found.
        fFolderTree->GetView()->setFocus();
        UpdateCurrentPathBox(true);
        return;
    }
    fServices.ShowInformation(this, "The path is not available in the current scan.");
    // The default message box runs its own event loop, so a timer tick may have replaced the text
    // while the box lacked focus. The entry is put back and selected, ready to be corrected.
    box->setText(FromUtf8(text));
    box->setFocus();
    box->selectAll();
}

void TMainWindow::UpdateDriveCapacityBar(const std::string& path) {
    // The mount table and the space are read on the thread of the drive's
    // mount, and only while somebody can see the bar.
    if (!fDriveCapacity)
        return;
    if (fStatusPanels->DriveCapacityBar->isVisible())
        fDriveCapacity->Request(path);
    // Shows the answer held at this moment; the one just requested may only appear on a later
    // call.
    ShowDriveCapacity();
}

void TMainWindow::ShowDriveCapacity() {
    if (!fDriveCapacity)
        return;
    const TDriveCapacityAnswer& answer = fDriveCapacity->GetAnswer();
    TStatusTextProgressBar* bar = fStatusPanels->DriveCapacityBar;
    bar->SetMarquee(false);
    bar->setValue(answer.Percent);
    TThemePalette palette = GetThemePalette();
    // States other than 2 and 3 take the normal bar colour.
    TThemeColor barColor = answer.State == 2   ? palette.LowSpaceBarColor
                           : answer.State == 3 ? palette.CriticalSpaceBarColor
                                               : palette.SystemBarColor;
    // The text over the empty part; over the filled part the bar picks black or white itself.
    QColor textColor = GetThemeMode() == TThemeMode::tmDark
                           ? ToQColor(palette.TextColor)
                           : QApplication::palette().color(QPalette::WindowText);
    bar->SetColors(ToQColor(barColor), textColor);
    bar->SetText(FromUtf8(answer.Text));
}

void TMainWindow::UpdateCommandStates() {
    fBtnScan->setEnabled(fSession.CanStartScan());
    // A stop asked for once is shown until the task ended.
    fBtnStop->setEnabled(fSession.CanStopScan() && !fScanStop->IsStopping());
    fBtnRefresh->setEnabled(fSession.CanRescan());
    // Lets the features update their own commands after the three scan buttons are set.
    fSession.NotifyUpdateCommandStates();
}

// The hint and the tree view take turns: showing one hides the other, here and in HideStartHint.
// The text is set only when it differs, since the timers call this repeatedly with the same hint.
void TMainWindow::ShowStartHint(const std::string& text, bool ready) {
    QString shown = FromUtf8(text);
    if (fStartHint->text() != shown)
        fStartHint->setText(shown);
    fStartHint->setProperty("ready", ready);
    fFolderTree->GetView()->hide();
    fStartHint->show();
}

void TMainWindow::HideStartHint() {
    fStartHint->hide();
    fStartHint->setProperty("ready", false);
    fFolderTree->GetView()->show();
}

} // namespace bh
