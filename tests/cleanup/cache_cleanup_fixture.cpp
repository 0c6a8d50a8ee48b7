/*
 * Builds the window-less world in which the cache clean-ups run, and records what they do. The
 * constructor wires a session, a fake shell and a dispatcher together through callbacks that
 * append to the fixture's vectors. A test shows a scan, passes an entry to Run with the scripted
 * answers, and then reads those vectors. Tool commands go through a fake runner on the calling
 * thread, while deletions are waited for on the UI loop.
 */
#include "cache_cleanup_fixture.h"

#include "foundation/file_operation.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"

namespace bh::test {

namespace {

// Counts itself in on construction and out on destruction, so the fixture's counter returns to 0
// once the clean-up has released its wait windows. Its handle differs from the main window's,
// which lets a test tell which of them owns a message box.
class TFakeWaitWindow : public ICleanupWaitWindow {
public:
    explicit TFakeWaitWindow(int& open) : fOpen(open) { ++fOpen; }
    ~TFakeWaitWindow() override { --fOpen; }
    TWindowHandle GetHandle() const override { return kWaitWindow; }

private:
    int& fOpen;
};

} // namespace

class CacheCleanupFixture::TOverviewWatcher : public IOverviewRefreshObserver {
public:
    explicit TOverviewWatcher(std::vector<TOverviewRefresh>& seen) : fSeen(seen) {}
    void OnOverviewRefreshWanted(const TOverviewRefresh& refresh) override { fSeen.push_back(refresh); }

private:
    std::vector<TOverviewRefresh>& fSeen;
};

// The runner confirms, runs the routine (here on this thread) and hands an unsupported code to its
// handler.
class CacheCleanupFixture::TFakeCommands : public ICleanupCommands {
public:
    explicit TFakeCommands(CacheCleanupFixture& fixture) : fFixture(fixture) {}
    void RunTool(TToolCleanupCommand command) override {
        // Recorded before the question, so a declined command appears here but leaves no entry
        // among the results.
        fFixture.fCommands.push_back(command);
        if (GetUserInteraction()->ShowMessageBox({.Owner = kMainWindow,
                                                  .Caption = command.Caption + "?",
                                                  .Text = command.Prompt,
                                                  .Icon = mbiQuestion,
                                                  .Buttons = mbbYesNo,
                                                  .DefaultButton = idNo}) != idYes)
            return;
        fFixture.fCommandResults.push_back(command.Routine());
        // Both conditions are needed: an unsupported code without a handler is kept as an ordinary
        // result and not counted.
        if (fFixture.fCommandResults.back().ExitCode == command.UnsupportedExitCode &&
            command.OnUnsupported) {
            ++fFixture.fUnsupportedRuns;
            command.OnUnsupported();
        }
    }

private:
    CacheCleanupFixture& fFixture;
};

// The callbacks capture `this` and write to members, so they are valid only during the fixture's
// life.
CacheCleanupFixture::CacheCleanupFixture()
    : fSession(TScanSessionServices{
          .ReadFreeSpace = {},
          .AddLifetimeSpaceSavings = [this](int64_t bytes) { fCredits.push_back(bytes); },
          .RefreshFolders = {}}) {
    fShell.Owner = kMainWindow;
    fWatcher = std::make_unique<TOverviewWatcher>(fOverviewRefreshes);
    // The registration is declared after the watcher and is therefore destroyed first, ending the
    // subscription while the watcher still exists.
    fWatcherRegistration = fRefreshRequests.AddObserver(*fWatcher, "OverviewWatcher");
    // Must exist before the kit below, which receives a plain pointer to it.
    fFakeCommands = std::make_unique<TFakeCommands>(*this);
    // CanStart reads fMayStart at each call, so a test can forbid a start after construction.
    fActions = std::make_unique<TOverviewActionDispatcher>(TCleanupKit(
        fSession, fShell, fRefreshRequests,
        {.CanStart = [this] { return fMayStart; },
         .OpenWaitWindow =
             [this](const TCleanupWaitWindowRequest& request) {
                 fWaitWindows.push_back(
                     request.Caption + "|" + request.Text + "|" +
                     (request.Cancel == TWaitCancel::wcCancellable ? "cancellable" : "not cancellable"));
                 return std::make_unique<TFakeWaitWindow>(fOpenWaitWindows);
             },
         .ReportError = {},
         .Commands = fFakeCommands.get(),
         .ShowSummary = [this](const TCleanupTally& summary) { fSummaries.push_back(summary); },
         .RefreshPathsOf = [](const std::vector<std::string>& paths) { return paths; },
         .RefreshFolders =
             [this](TFolderRefreshRequest request) {
                 return fShell.RefreshScanFolders(std::move(request));
             }}));
    RegisterCacheCleanups(*fActions);
}

// Defined here because the header only declares the nested classes, and unique_ptr needs the
// complete type to delete one.
CacheCleanupFixture::~CacheCleanupFixture() = default;

// Publishes a root folder built straight from the path, without running a scan.
void CacheCleanupFixture::ShowScan(const std::string& root) {
    const std::string path = root.empty() ? fTemp.Path() : root;
    fSession.GetState().PublishCurrentScan(
        std::make_unique<TIndexedRootFolder>(MakeScanTarget(path), TNameComparison::Exact));
}

// The answers are queued first, because a box can appear while Dispatch is still running.
void CacheCleanupFixture::Run(const TOverviewEntry& entry, std::vector<TDialogResult> answers) {
    fUser->Answer(std::move(answers));
    fActions->Dispatch(entry);
    // A timeout fails the test but lets it continue.
    EXPECT_TRUE(
        fLoop->RunUntil([] { return !IsCacheEnumerationActive() && !IsFileOperationActive(); }, 120000));
    fLoop->RunFor(20);
}

// Texts in the order of the recorded boxes, without captions or buttons.
std::vector<std::string> CacheCleanupFixture::BoxTexts() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& box : fUser->Boxes())
        texts.push_back(box.Text);
    return texts;
}

} // namespace bh::test
