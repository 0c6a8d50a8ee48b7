#include "storage/consumer_storage_service.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_time.h"
#include "platform/thread_id.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_paths.h"
#include "storage/category_publication.h"
#include "storage/consumer_analysis.h"
#include "storage/consumer_storage_catalogue.h"
#include "storage/development_storage.h"
#include "storage/downloads_review.h"
#include "storage/fixed_location_rows.h"
#include "storage/settings_rows.h"
#include "storage/torrent_client_rows.h"

#include <fmt/format.h>

namespace bh {

namespace {

void Log(const std::string& text) {
    LogDiagnostic("ConsumerStorage", text);
}

class TAnalysisRun {
public:
    TAnalysisRun(TConsumerAnalysis& analysis, const TConsumerQuickRowsProc& onQuickRows)
        : fAnalysis(analysis), fDevelopment(analysis), fOnQuickRows(onQuickRows),
          fTorrents(analysis.GetRule()) {}

    std::vector<TConsumerStorageInfo> Run(uint64_t started);

private:
    uint32_t Since(uint64_t tick) const { return static_cast<uint32_t>(GetTickCount64() - tick); }
    std::string SourceName(const char* name, const TConsumerUser& user) const {
        return user.Profile ? fmt::format("{} of {}", name, user.Profile->Name) : std::string(name);
    }
    // One source for every user, each followed by a check.
    template <typename TProc> void ForEachUser(const char* name, TProc&& source) {
        for (const TConsumerUser& user : fAnalysis.GetUsers()) {
            fAnalysis.RunSource(SourceName(name, user), [&] { source(user); });
            fAnalysis.Check();
        }
    }
    void Fixed(TConsumerStorageKind kind) {
        fAnalysis.RunSource(GetConsumerStorageCategory(kind).Caption,
                            [&] { AddFixedLocations(fAnalysis, kind); });
    }

    void CreateBuilders();
    void AddDownloadsRow();
    void AddSettingsRows();
    void AddFixedLocationRows();
    void PublishQuickRows(uint64_t started);
    void AssembleRows(std::vector<TConsumerStorageInfo>& rows);

    TConsumerAnalysis& fAnalysis;
    TDevelopmentStorage fDevelopment;
    const TConsumerQuickRowsProc& fOnQuickRows;
    TPathList fTorrents;
};

void TAnalysisRun::CreateBuilders() {
    for (TConsumerStorageKind kind : GetConsumerStorageCreationOrder()) {
        if (kind == cskAppleDeviceBackups)
            fDevelopment.CreateBuilders();
        TConsumerStorageBuilder& builder = fAnalysis.CreateBuilder(kind);
        if (kind == cskWindowsUpdateDownloadCache)
            fAnalysis.RunSource("Windows Update download cache", [&] {
                AddKnownFolder(fAnalysis, builder, GetWindowsUpdateDownloadCachePath(fAnalysis.GetTarget()));
            });
        else if (kind == cskWslDistributions)
            ReadWslDistributions(fAnalysis, builder);
    }
}

void TAnalysisRun::AddDownloadsRow() {
    std::vector<TIndexedFolder*> folders;
    for (const std::string& path : fAnalysis.GetDownloadsFolders()) {
        TIndexedFolder* folder = fAnalysis.FindFolder(path);
        if (!folder)
            continue;
        // One file list: a Downloads folder inside another one is already in it.
        const std::string full = folder->GetFullPath();
        bool nested = false;
        for (auto it = folders.begin(); it != folders.end();) {
            const std::string other = (*it)->GetFullPath();
            if (IsPathWithin(full, other, fAnalysis.GetRule())) {
                nested = true;
                break;
            }
            it = IsPathWithin(other, full, fAnalysis.GetRule()) ? folders.erase(it) : it + 1;
        }
        if (!nested)
            folders.push_back(folder);
    }
    BuildDownloadsRow(*fAnalysis.FindBuilder(cskDownloads), folders, fAnalysis.GetCancellationCheck());
}

void TAnalysisRun::AddSettingsRows() {
    ForEachUser("Deluge", [&](const TConsumerUser& user) { AddDelugeRows(fAnalysis, user, fTorrents); });
    ForEachUser("Stremio", [&](const TConsumerUser& user) { AddStremioRows(fAnalysis, user); });
    ForEachUser("qBittorrent settings",
                [&](const TConsumerUser& user) { AddQBitTorrentSettings(fAnalysis, user); });
    ForEachUser("qBittorrent resume data",
                [&](const TConsumerUser& user) { AddQBitTorrentResumeData(fAnalysis, user, fTorrents); });
    ForEachUser("µTorrent Web",
                [&](const TConsumerUser& user) { AddUTorrentWebRows(fAnalysis, user, fTorrents); });
    ForEachUser("µTorrent Classic",
                [&](const TConsumerUser& user) { AddUTorrentClassicRows(fAnalysis, user, fTorrents); });
    ForEachUser("Dropbox", [&](const TConsumerUser& user) { AddDropboxRows(fAnalysis, user); });
    for (const TConsumerUser& user : fAnalysis.GetUsers())
        fAnalysis.RunSource(SourceName("Apple device backups", user),
                            [&] { AddAppleDeviceBackupRows(fAnalysis, user); });
}

void TAnalysisRun::AddFixedLocationRows() {
    Fixed(cskCapCutStorage);
    Fixed(cskClipchampStorage);
    fAnalysis.Check();
    Fixed(cskSamsungBackups);
    Fixed(cskWhatsAppStorage);
    Fixed(cskTelegramStorage);
    for (const TConsumerUser& user : fAnalysis.GetUsers()) {
        for (TConsumerStorageKind kind : {cskFirefoxSiteData, cskChromeSiteData, cskEdgeSiteData})
            fAnalysis.RunSource(SourceName(GetConsumerStorageCategory(kind).Caption, user),
                                [&] { AddBrowserSiteDataRows(fAnalysis, user, kind); });
        fAnalysis.RunSource(SourceName("Spotify", user), [&] { AddSpotifyRows(fAnalysis, user); });
    }
    for (TConsumerStorageKind kind :
         {cskKiroSessions, cskKiroOldLogs, cskClaudeRuntimeStorage, cskPostmanStorage, cskNpmGlobalPackages,
          cskPythonUserPackages, cskAntigravityOldLogs, cskQoderLocalIndex})
        Fixed(kind);
    fAnalysis.Check();
    Fixed(cskGameRecordings);
    Fixed(cskCloudStorage);
    for (const TConsumerUser& user : fAnalysis.GetUsers())
        fAnalysis.RunSource(SourceName("iCloud", user), [&] { AddICloudRows(fAnalysis, user); });
    fAnalysis.Check();
    fAnalysis.RunSource("OneDrive", [&] { AddOneDriveRows(fAnalysis); });
    Fixed(cskAdobeMediaCache);
    Fixed(cskDellRecovery);
    Fixed(cskVuriridavOavedScans);
}

void TAnalysisRun::PublishQuickRows(uint64_t started) {
    if (!fOnQuickRows)
        return;
    fAnalysis.Check();
    std::vector<TConsumerStorageInfo> rows = CollectQuickRows(fAnalysis.GetBuilders());
    if (rows.empty())
        return;
    const size_t count = rows.size();
    fOnQuickRows(std::move(rows));
    Log(fmt::format("Published {} completed quick-review rows after {} ms.", count, Since(started)));
}

void TAnalysisRun::AssembleRows(std::vector<TConsumerStorageInfo>& rows) {
    for (const auto& builder : fAnalysis.GetBuilders()) {
        const TConsumerStorageKind kind = builder->GetKind();
        if (const TConsumerCategoryLogEntry* entry = FindConsumerCategoryLogEntry(kind))
            LogConsumerCategory(*builder, entry->ThresholdBytes, entry->Note, fAnalysis.GetRootPath());
        if (IsDevelopmentKind(kind))
            continue;
        if (MeetsCategoryThreshold(*builder))
            rows.push_back(builder->ToInfo());
    }
}

std::vector<TConsumerStorageInfo> TAnalysisRun::Run(uint64_t started) {
    Log(fmt::format("Initialization completed in {} ms.", Since(started)));
    if (!fAnalysis.GetTarget().IsWindowsVolume())
        LogWindowsOnlyCategoriesNotEvaluated();
    uint64_t phase = GetTickCount64();

    CreateBuilders();
    fAnalysis.Check();
    AddDownloadsRow();
    fAnalysis.Check();
    AddSettingsRows();
    AddFixedLocationRows();
    Log(fmt::format("Consumer settings and known-folder collection completed in {} ms.", Since(phase)));

    PublishQuickRows(started);
    fDevelopment.Collect();

    fAnalysis.Check();
    phase = GetTickCount64();
    std::vector<TConsumerStorageInfo> rows;
    AssembleRows(rows);
    fDevelopment.AppendRows(rows);
    fAnalysis.Check();
    Log(fmt::format("Result assembly completed in {} ms; total analysis {} ms; {} rows.", Since(phase),
                    Since(started), rows.size()));
    return rows;
}

} // namespace

std::vector<TConsumerStorageInfo>
TConsumerStorageService::Analyze(TIndexedRootFolder* scan,
                                 const TConsumerStorageCancellationCheck& isCancelled,
                                 const TConsumerQuickRowsProc& onQuickRows, TAnalysisTargetPtr target) {
    if (!scan)
        return {};
    const uint64_t started = GetTickCount64();
    Log(fmt::format("Analysis started on thread {} for \"{}\".", GetCurrentThreadId(), scan->GetFullPath()));
    try {
        TConsumerAnalysis analysis(scan, std::move(target), isCancelled);
        TAnalysisRun run(analysis, onQuickRows);
        return run.Run(started);
    } catch (const TConsumerAnalysisCancelled&) {
        return {};
    }
}

} // namespace bh
