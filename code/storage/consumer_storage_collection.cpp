/*
 * Runs the sources of one consumer storage analysis in a set sequence and lets them fill rows
 * through the shared analysis object. Builders come first, because later steps look them up or add
 * to them by kind. The Downloads row follows, then the rows read from applications' settings, then
 * those found at fixed locations. Most sources go through RunSource under a readable name, with
 * checks of the analysis placed between groups of them.
 */
#include "storage/consumer_storage_collection.h"

#include "scan/indexed_folder.h"
#include "storage/analysis_paths.h"
#include "storage/collected_paths.h"
#include "storage/consumer_storage_catalogue.h"
#include "storage/downloads_review.h"
#include "storage/fixed_location_rows.h"
#include "storage/settings_rows.h"
#include "storage/torrent_client_rows.h"

#include <fmt/format.h>

namespace bh {

namespace {

// Holds only a reference to the analysis, so it must not outlive it. CreateBuilders has to run
// before the other public methods.
class TCollection {
public:
    explicit TCollection(TConsumerAnalysis& analysis) : fAnalysis(analysis), fTorrents(analysis.GetRule()) {}

    void CreateBuilders();
    void AddDownloadsRow();
    void AddSettingsRows();
    void AddFixedLocationRows();

private:
    // Users without a profile get the bare name: "Deluge" for them, "Deluge of Anna" for a profile
    // named Anna.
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
    // The category's caption doubles as the source name, so a changed caption also changes the
    // name passed to RunSource.
    void Fixed(TConsumerStorageKind kind) {
        fAnalysis.RunSource(GetConsumerStorageCategory(kind).Caption,
                            [&] { AddFixedLocations(fAnalysis, kind); });
    }

    TConsumerAnalysis& fAnalysis;
    // The torrent clients' paths; each source clears it first.
    TPathList fTorrents;
};

void TCollection::CreateBuilders() {
    for (TConsumerStorageKind kind : GetConsumerStorageCreationOrder()) {
        // The development builders are created just before this kind, so they precede it in
        // creation order. This is the only trigger: without cskAppleDeviceBackups in the creation
        // order they would not be created here.
        if (kind == cskAppleDeviceBackups)
            fAnalysis.CreateDevelopmentBuilders();
        TConsumerStorageBuilder& builder = fAnalysis.CreateBuilder(kind);
        // This kind and the WSL distributions are filled as soon as their builder exists; the
        // other kinds in this loop only get a builder.
        if (kind == cskWindowsUpdateDownloadCache)
            fAnalysis.RunSource("Windows Update download cache", [&] {
                AddKnownFolder(fAnalysis, builder, GetWindowsUpdateDownloadCachePath(fAnalysis.GetTarget()));
            });
        else if (kind == cskWslDistributions)
            ReadWslDistributions(fAnalysis, builder);
    }
}

void TCollection::AddDownloadsRow() {
    std::vector<TIndexedFolder*> folders;
    for (const std::string& path : fAnalysis.GetDownloadsFolders()) {
        TIndexedFolder* folder = fAnalysis.FindFolder(path);
        // A path with no indexed folder is skipped, so the list may end up empty and the row is
        // still built.
        if (!folder)
            continue;
        // One file list: a Downloads folder inside another one is already in it.
        const std::string full = folder->GetFullPath();
        bool nested = false;
        // Keeps the list free of folders that lie inside one another. With D:\A\x and D:\A\y
        // listed, adding D:\A erases both and then appends D:\A; adding D:\A\x\z instead sets
        // nested, which ends the loop and leaves the list unchanged. The iterator must come from
        // erase, since erasing invalidates the old one.
        for (auto it = folders.begin(); it != folders.end() && !nested;) {
            const std::string other = (*it)->GetFullPath();
            nested = IsPathWithin(full, other, fAnalysis.GetRule());
            it = !nested && IsPathWithin(other, full, fAnalysis.GetRule()) ? folders.erase(it) : it + 1;
        }
        if (!nested)
            folders.push_back(folder);
    }
    // The builder is dereferenced unchecked, so the Downloads builder must already have been
    // created.
    BuildDownloadsRow(*fAnalysis.FindBuilder(cskDownloads), folders, fAnalysis.GetCancellationCheck());
}

void TCollection::AddSettingsRows() {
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
    // Written out instead of using ForEachUser, so no check follows each user here.
    for (const TConsumerUser& user : fAnalysis.GetUsers())
        fAnalysis.RunSource(SourceName("Apple device backups", user),
                            [&] { AddAppleDeviceBackupRows(fAnalysis, user); });
}

void TCollection::AddFixedLocationRows() {
    Fixed(cskCapCutStorage);
    Fixed(cskClipchampStorage);
    fAnalysis.Check();
    Fixed(cskSamsungBackups);
    Fixed(cskWhatsAppStorage);
    Fixed(cskTelegramStorage);
    // Grouped by user, not by application: with two users, the first one's three browsers and
    // Spotify run before the second one's Firefox.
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

} // namespace

void CollectConsumerStorage(TConsumerAnalysis& analysis) {
    TCollection collection(analysis);
    collection.CreateBuilders();
    analysis.Check();
    collection.AddDownloadsRow();
    analysis.Check();
    collection.AddSettingsRows();
    collection.AddFixedLocationRows();
}

} // namespace bh
