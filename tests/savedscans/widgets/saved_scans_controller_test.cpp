// The saved-scan commands against a window of the test's own: saving into
// the saved-scans folder and elsewhere, a save cancelled by the window, a
// scan replaced while the dialog was open, and Manage Saved Scans with what
// the window must do afterwards.

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "platform/file_system.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "support/qt/qt_test_support.h"
#include "support/scripted_user_interaction.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// The window: one scanned folder, a lease that is always granted for it,
// and a record of what the commands asked.
class TestHost : public ISavedScansHost {
public:
    std::unique_ptr<TIndexedRootFolder> Scan;
    int32_t Generation = 1;
    bool ScanTask = false;
    bool Filter = false;
    bool MayChange = true;
    // Runs on the save task before the save: the window cancelling its readers.
    bool CancelWhileSaving = false;
    std::function<void()> DuringSave;
    QWidget Window;

    int Counted = 0;
    std::vector<std::string> Refreshed;
    int ManagementRefreshes = 0;
    std::vector<std::string> Opened;
    int CommandUpdates = 0;

    QWidget* SavedScansOwner() override { return &Window; }
    TIndexedRootFolder* ShownScan(int32_t& generation) override {
        generation = Generation;
        return Scan.get();
    }
    bool IsScanTaskRunning() override { return ScanTask; }
    bool IsTreeBeingRead() override { return false; }
    bool IsFileFilterInEffect() override { return Filter; }
    bool IsClosing() override { return false; }
    bool ComparisonMayChange() override { return MayChange; }
    ITaskPtr StartSaveTreeReader(TIndexedRootFolder* scan, int32_t generation, TThreadProc cancel,
                                 TThreadProc proc) override {
        if (ScanTask || scan != Scan.get() || generation != Generation)
            return nullptr;
        return TThreadPool::Default().Run([this, cancel, proc] {
            if (CancelWhileSaving)
                cancel();
            proc();
        });
    }
    void CountScanSaved() override { ++Counted; }
    void RefreshSavedScansFolder(const std::string& folder, TThreadProc onComplete) override {
        Refreshed.push_back(folder);
        if (onComplete)
            onComplete();
    }
    void WaitForAutomaticSnapshot() override {}
    void RefreshAfterSavedScanManagement(TThreadProc onComplete) override {
        ++ManagementRefreshes;
        onComplete();
    }
    void OpenSavedScanAsReference(const std::string& fileName) override { Opened.push_back(fileName); }
    void UpdateCommandStates() override { ++CommandUpdates; }
};

class SavedScansControllerTest : public test::SavedScanTest {
protected:
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fData / "config"};
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstallation{fUser};
    TestHost fHost;
    TSavedScansController fController{fHost};
    int fDialogs = 0;
    std::string fProposedName, fProposedFile, fDefaultFolder;
    std::string fChosenFile;

    void SetUp() override {
        fFolder.WriteFile("tree/a/one.txt", "one");
        fFolder.WriteFile("tree/two.txt", "two!");
        fHost.Scan = test::ScanFolder(fFolder / "tree");
        GetOptions().Load();
        UseDialog([](std::string&) { return true; });
    }
    void TearDown() override { GetOptions().SetOption("AutomaticSnapshotsEnabled", ""); }

    // The Save Scan dialog answers with the proposed file unless `choose` changes it.
    void UseDialog(std::function<bool(std::string& file)> choose) {
        TSavedScansServices services;
        services.ExecuteSaveScanDialog = [this, choose](QWidget*, const std::string& name,
                                                        const std::string& file, const std::string& folder,
                                                        std::string& displayName, std::string& fileName) {
            ++fDialogs;
            fProposedName = name;
            fProposedFile = file;
            fDefaultFolder = folder;
            displayName = "Chosen";
            fileName = file;
            const bool ok = choose(fileName);
            fChosenFile = fileName;
            return ok;
        };
        fController.SetServices(services);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Caption + ": " + box.Text);
        return texts;
    }
    static std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SavedScansControllerTest, ASaveIntoTheSavedScansFolderIsCataloguedAndRefreshed) {
    fController.SaveScan();
    ASSERT_EQ(fDialogs, 1);
    const std::string folder = GetSavedScansFolder();
    EXPECT_EQ(fDefaultFolder, folder);
    EXPECT_EQ(fProposedName.rfind(fFolder / "tree - ", 0), 0u) << fProposedName;
    EXPECT_EQ(ExtractFileDir(fProposedFile), folder);
    std::string root = fFolder / "tree";
    std::replace(root.begin(), root.end(), '/', '-');
    EXPECT_TRUE(fProposedFile.ends_with(root + ".scan")) << fProposedFile;
    EXPECT_TRUE(Texts().empty()) << Texts().front();
    EXPECT_EQ(TSavedScan::GetHeader(fChosenFile).DisplayName, "Chosen");
    const std::vector<TScanHeader> catalog = LoadScanCatalogHeaders(folder);
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog[0].FileName, fChosenFile);
    EXPECT_EQ(fHost.Refreshed, std::vector<std::string>{folder});
    EXPECT_EQ(fHost.Counted, 1);
    // Only the catalog and the new scan are left: no temporary file.
    for (const std::string& name : FilesIn(folder))
        EXPECT_TRUE(name.ends_with(".scan") || name.starts_with("scan-catalog.db")) << name;
}

TEST_F(SavedScansControllerTest, ASaveElsewhereQueuesNoRefresh) {
    UseDialog([this](std::string& file) {
        file = fFolder / "elsewhere.scan";
        return true;
    });
    fController.SaveScan();
    EXPECT_TRUE(fs::exists(fFolder / "elsewhere.scan"));
    EXPECT_TRUE(fHost.Refreshed.empty());
    EXPECT_EQ(fHost.Counted, 1);
}

TEST_F(SavedScansControllerTest, CancellingTheLeaseMidSaveLeavesNeitherFile) {
    fHost.CancelWhileSaving = true;
    fController.SaveScan();
    EXPECT_FALSE(fs::exists(fChosenFile));
    EXPECT_EQ(FilesIn(GetSavedScansFolder()), std::vector<std::string>{});
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(fHost.Counted, 0);
    EXPECT_TRUE(fHost.Refreshed.empty());
}

TEST_F(SavedScansControllerTest, AScanReplacedWhileTheDialogWasOpenIsNotSaved) {
    UseDialog([this](std::string&) {
        ++fHost.Generation;
        return true;
    });
    fController.SaveScan();
    EXPECT_EQ(Texts(),
              std::vector<std::string>{
                  "Save cancelled: The scan changed while the Save Scan dialog was open. Please try again."});
    EXPECT_FALSE(fs::exists(fChosenFile));
    EXPECT_EQ(FilesIn(GetSavedScansFolder()), std::vector<std::string>{});
}

TEST_F(SavedScansControllerTest, NothingIsAskedWithoutAScanOrWhileOneRunsOrAfterDecliningTheFilterWarning) {
    fHost.ScanTask = true;
    fController.SaveScan();
    fHost.ScanTask = false;
    fHost.Filter = true;
    fController.SaveScan();
    EXPECT_EQ(fDialogs, 0);
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Caption, "Filter warning");
    EXPECT_EQ(fUser->Boxes()[0].Buttons, mbbYesNo);
    fUser->Answer({idYes});
    fController.SaveScan();
    EXPECT_EQ(fDialogs, 1);
    fHost.Scan.reset();
    fController.SaveScan();
    EXPECT_EQ(fDialogs, 1);
}

TEST_F(SavedScansControllerTest, AFailedPublicationIsReportedAndLeavesNoTemporaryFile) {
    UseDialog([this](std::string& file) {
        file = fFolder / "blocked.scan";
        fs::create_directories(file + "/inside");
        return true;
    });
    fController.SaveScan();
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Save error: Could not save scan\r\n" + fFolder / "blocked.scan" + "\r\n", 0),
              0u)
        << texts[0];
    EXPECT_EQ(fUser->Boxes()[0].Icon, mbiError);
    for (const std::string& name : FilesIn(fFolder.Path()))
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST_F(SavedScansControllerTest, ASecondSaveAskedDuringTheWaitDoesNothing) {
    fFolder.WriteFile("tree/more.txt", "more");
    std::unique_lock<std::mutex> held(fHost.Scan->GetSaveCriticalSection());
    bool asked = false;
    QTimer::singleShot(0, &fHost.Window, [&] {
        EXPECT_TRUE(fController.IsSaving());
        fController.SaveScan();
        fController.ManageSavedScans();
        asked = true;
        held.unlock();
    });
    fController.SaveScan();
    EXPECT_TRUE(asked);
    EXPECT_EQ(fDialogs, 1);
    EXPECT_TRUE(fs::exists(fChosenFile));
    EXPECT_FALSE(fController.IsSaving());
}

TEST_F(SavedScansControllerTest, TheSaveCommandFollowsTheWindowsState) {
    QMenu menu;
    fController.AddCompareToCommands(&menu);
    ASSERT_NE(fController.GetSaveScanAction(), nullptr);
    ASSERT_NE(fController.GetManageScansAction(), nullptr);
    EXPECT_EQ(fController.GetSaveScanAction()->text(), "Save current scan..");
    EXPECT_EQ(fController.GetManageScansAction()->text(), "Manage saved scans...");
    EXPECT_TRUE(fController.GetSaveScanAction()->isEnabled());
    fHost.ScanTask = true;
    fController.UpdateActionStates();
    EXPECT_FALSE(fController.GetSaveScanAction()->isEnabled());
    // Manage needs a saved scan and a comparison that may change.
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    EXPECT_FALSE(fController.GetManageScansAction()->isEnabled());
    fHost.ScanTask = false;
    fController.SaveScan();
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    EXPECT_TRUE(fController.GetManageScansAction()->isEnabled());
    fHost.MayChange = false;
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    EXPECT_FALSE(fController.GetManageScansAction()->isEnabled());
}

class ManageSavedScansCommandTest : public SavedScansControllerTest {
protected:
    bool fOpenResult = false;
    bool fStorageChanged = false;
    bool fSeenEnabled = false;
    std::optional<bool> fSetEnabled;
    int fWindows = 0;

    void SetUp() override {
        SavedScansControllerTest::SetUp();
        TSavedScansServices services;
        services.ExecuteManageScans = [this](QWidget*, const std::string& folder, std::string& selected,
                                             bool& enabled, bool& changed) {
            ++fWindows;
            EXPECT_EQ(folder, GetSavedScansFolder());
            fSeenEnabled = enabled;
            if (fSetEnabled)
                enabled = *fSetEnabled;
            changed = fStorageChanged;
            if (fOpenResult)
                selected = folder + "/chosen.scan";
            return fOpenResult;
        };
        fController.SetServices(services);
    }
};

TEST_F(ManageSavedScansCommandTest, WhileTheComparisonMayNotChangeTheWindowStaysShut) {
    fHost.MayChange = false;
    fController.ManageSavedScans();
    EXPECT_EQ(fWindows, 0);
    EXPECT_EQ(
        Texts(),
        std::vector<std::string>{
            "Manage Saved Scans: Brenhavel is still processing scan results. Please try again in a moment."});
}

TEST_F(ManageSavedScansCommandTest, TheAutomaticSnapshotsOptionIsReadAndStored) {
    fController.ManageSavedScans();
    EXPECT_TRUE(fSeenEnabled);
    EXPECT_EQ(GetOptions().GetOption("AutomaticSnapshotsEnabled"), "");
    fSetEnabled = false;
    fController.ManageSavedScans();
    EXPECT_EQ(GetOptions().GetOption("AutomaticSnapshotsEnabled"), "0");
    GetOptions().Load();
    EXPECT_EQ(GetOptions().GetOption("AutomaticSnapshotsEnabled"), "0");
    fSetEnabled.reset();
    fController.ManageSavedScans();
    EXPECT_FALSE(fSeenEnabled);
    EXPECT_EQ(fHost.CommandUpdates, 3);
}

TEST_F(ManageSavedScansCommandTest, TheChosenScanOpensAfterTheRefreshOfChangedStorage) {
    fOpenResult = true;
    fController.ManageSavedScans();
    EXPECT_EQ(fHost.ManagementRefreshes, 0);
    EXPECT_EQ(fHost.Opened, std::vector<std::string>{GetSavedScansFolder() + "/chosen.scan"});
    fStorageChanged = true;
    fController.ManageSavedScans();
    EXPECT_EQ(fHost.ManagementRefreshes, 1);
    EXPECT_EQ(fHost.Opened.size(), 2u);
    fOpenResult = false;
    fController.ManageSavedScans();
    EXPECT_EQ(fHost.ManagementRefreshes, 2);
    EXPECT_EQ(fHost.Opened.size(), 2u);
}

} // namespace
} // namespace bh
