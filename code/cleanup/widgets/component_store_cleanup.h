#pragma once
// The clean-up of the Windows component store in the background: the
// command runs on its own with its console output in a file of a private
// folder; the session's 500 ms housekeeping polls the process and reads only
// what the file gained, shows the last percentage in the overview pane's
// status and in the output window, and at the end reports the exit code and
// queues a re-read of the store's folders. One at a time; asking again
// while one runs only brings the window back. Closing the program leaves
// the command running. UI thread only.

#include "cleanup/cleanup_kit.h"
#include "cleanup/overview_action_dispatcher.h"
#include "cleanup/widgets/command_output_form.h"
#include "overview/overview_entry.h"
#include "platform/private_temp_folder.h"
#include "platform/read_only_file.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// The command that cleans the store: its argument vector, or why it cannot run here.
struct TComponentCleanupCommand {
    std::vector<std::string> Argv;
    std::string Unavailable;
};

struct TComponentStoreCleanupServices {
    // None: the clean-up needs the Windows installation, and says so at once.
    std::function<TComponentCleanupCommand()> Command;
    // The overview pane's background status ("" clears it).
    std::function<void(const std::string& text)> SetPaneStatus;
    // The clean-ups' kit: the folders of the scan to re-read for the row's
    // paths, and the error report.
    TCleanupKitParts Kit{};

    // The real service for every one left empty (SetPaneStatus does nothing then).
    void FillDefaults();
};

class TComponentStoreCleanup : public IScanSessionObserver {
public:
    TComponentStoreCleanup(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                           TComponentStoreCleanupServices services = {});
    // A running command is left to itself.
    ~TComponentStoreCleanup() override;
    TComponentStoreCleanup(const TComponentStoreCleanup&) = delete;
    TComponentStoreCleanup& operator=(const TComponentStoreCleanup&) = delete;

    void RegisterActions(TOverviewActionDispatcher& actions);
    // The row's action: reads Entry.Amount and Entry.ActionData (a path
    // list); the folders are read again through the row's kit.
    void StartComponentCleanup(const TCleanupKit& kit, const TOverviewEntry& entry);
    // The poll.
    void UpdateComponentCleanup();
    // Lets go of a running command without ending it; its output stays on disk.
    void ReleaseComponentCleanupProcess();

    bool IsRunning() const { return fPid != 0; }
    // For the tests.
    TCommandOutputForm* GetOutputForm() const { return fOutputForm; }
    const std::string& GetOutputFileName() const { return fOutputFileName; }
    const std::string& GetLastProgress() const { return fLastProgress; }

    // ---- IScanSessionObserver ----
    void OnHousekeeping() override;
    void OnClosed() override;
    void OnShutdown() override;

private:
    void ReadAddedOutput();
    // What the form has not shown yet since its BeginCommand.
    void FeedOutputForm(const std::string& progress);
    void BeginOutputForm();
    void Finish(int exitCode);
    void SetPaneStatus(const std::string& text);

    TScanSession& fSession;
    IShell& fShell;
    TComponentStoreCleanupServices fServices;
    TCleanupKit fKit;
    // Queued completions hold a weak reference to this.
    std::shared_ptr<TComponentStoreCleanup*> fSelf;

    int fPid = 0;
    std::unique_ptr<TPrivateTempFolder> fOutputFolder;
    std::string fOutputFileName;
    TReadOnlyFile fOutputFile;
    // The output read so far, and how much of it the form shows.
    std::string fOutput;
    size_t fFormShown = 0;
    std::string fLastProgress;
    std::vector<std::string> fRefreshPaths;
    int32_t fPresentationGeneration = 0;
    // The kit of the row that started the running clean-up.
    std::optional<TCleanupKit> fRowKit;
    QPointer<TCommandOutputForm> fOutputForm;
};

} // namespace bh
