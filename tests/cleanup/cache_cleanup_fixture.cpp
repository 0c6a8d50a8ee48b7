#include "cache_cleanup_fixture.h"

#include "foundation/file_operation.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"

namespace bh::test {

namespace {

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

CacheCleanupFixture::CacheCleanupFixture()
    : fSession(TScanSessionServices{.ReadFreeSpace = {}, .AddLifetimeSpaceSavings = [this](int64_t bytes) {
                                        fCredits.push_back(bytes);
                                    }}) {
    fShell.Owner = kMainWindow;
    fWatcher = std::make_unique<TOverviewWatcher>(fOverviewRefreshes);
    fWatcherRegistration = fRefreshRequests.AddObserver(*fWatcher, "OverviewWatcher");
    TCacheCleanupServices services;
    services.CanStartCleanup = [this] { return fMayStart; };
    services.BuildRefreshPaths = [](const std::vector<std::string>& paths) { return paths; };
    services.ShowWaitWindow = [this](const std::string& caption, const std::string& text,
                                     TWaitCancel cancel) {
        fWaitWindows.push_back(caption + "|" + text + "|" +
                               (cancel == TWaitCancel::wcCancellable ? "cancellable" : "not cancellable"));
        return std::make_unique<TFakeWaitWindow>(fOpenWaitWindows);
    };
    services.ShowCleanupSummary = [this](const TCleanupTally& summary) { fSummaries.push_back(summary); };
    // The runner confirms, runs the routine (here on this thread) and hands an unsupported code to its
    // handler.
    services.RunCleanupCommand = [this](TToolCleanupCommand command) {
        fCommands.push_back(command);
        if (GetUserInteraction()->ShowMessageBox({.Owner = kMainWindow,
                                                  .Caption = command.Caption + "?",
                                                  .Text = command.Prompt,
                                                  .Icon = mbiQuestion,
                                                  .Buttons = mbbYesNo,
                                                  .DefaultButton = idNo}) != idYes)
            return;
        fCommandResults.push_back(command.Routine());
        if (fCommandResults.back().ExitCode == command.UnsupportedExitCode && command.OnUnsupported) {
            ++fUnsupportedRuns;
            command.OnUnsupported();
        }
    };
    fCleanups = std::make_unique<TCacheCleanups>(fSession, fShell, fRefreshRequests, std::move(services));
}

CacheCleanupFixture::~CacheCleanupFixture() = default;

void CacheCleanupFixture::ShowScan(const std::string& root) {
    const std::string path = root.empty() ? fTemp.Path() : root;
    fSession.GetState().PublishCurrentScan(
        std::make_unique<TIndexedRootFolder>(MakeScanTarget(path), TNameComparison::Exact));
}

void CacheCleanupFixture::Run(const TOverviewEntry& entry, std::vector<TDialogResult> answers) {
    fUser->Answer(std::move(answers));
    fCleanups->RunAction(entry);
    EXPECT_TRUE(
        fLoop->RunUntil([] { return !IsCacheEnumerationActive() && !IsFileOperationActive(); }, 20000));
    fLoop->RunFor(20);
}

std::vector<std::string> CacheCleanupFixture::BoxTexts() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& box : fUser->Boxes())
        texts.push_back(box.Text);
    return texts;
}

} // namespace bh::test
