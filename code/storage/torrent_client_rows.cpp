/*
 * Turns the folders named in torrent clients' resume data and settings into storage rows. The
 * entry routines take file locations from the Linux location record when there is one and
 * otherwise build them below the user's base folders. Paths from bencoded files and SQLite tables
 * gather in the shared list, are filtered, and reach the client's builder only if allowed. Each
 * reader clears that list before collecting, so nothing passes from one client to the next.
 * Folders from settings files skip the list and are offered to the builder one at a time.
 */
#include "storage/torrent_client_rows.h"

#include "platform/file_system.h"
#include "storage/bencode_paths.h"
#include "storage/configured_folders.h"
#include "storage/configured_path.h"
#include "storage/ini_settings.h"
#include "storage/json_settings.h"
#include "storage/sqlite_text_paths.h"

namespace bh {

namespace {

// A location below one of the user's Windows base folders; "" when the base is unknown.
std::string Below(const TConsumerAnalysis& analysis, const std::string& base, const char* relative) {
    // An unknown base must stay "" rather than be joined: AddDelugeRows, AddUTorrentFolder and
    // ReadQBitTorrentSettings test for the empty text to skip a client.
    return base.empty() ? std::string() : analysis.JoinLocation(base, relative);
}

// The paths found are filtered and the outermost allowed ones counted.
void AddTorrentPaths(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                     TConsumerStorageBuilder& builder, const TPathList& torrents, const std::string& base) {
    const std::vector<std::string> allowed = FilterConfiguredPaths(analysis, user, torrents, base);
    // When the filter refuses everything, the builder is not touched at all.
    if (!allowed.empty())
        AddConfiguredFolders(analysis, user, builder, allowed, base);
}

// Settings and resume paths go into one list, so a single filtering pass sees both. With
// resumeDatabase set, the same resume.dat is read a second time as a SQLite database; the empty
// column name passed there means that only path columns count, not resume blobs.
void AddUTorrentFolder(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                       TConsumerStorageBuilder& builder, TPathList& torrents, const std::string& base,
                       bool resumeDatabase) {
    if (base.empty())
        return;
    const TConsumerStorageCancellationCheck& cancel = analysis.GetCancellationCheck();
    torrents.Clear();
    CollectBencodeFilePaths(analysis.JoinLocation(base, "settings.dat"), torrents, cancel,
                            TBencodeNesting::Off);
    const std::string resume = analysis.JoinLocation(base, "resume.dat");
    CollectBencodeFilePaths(resume, torrents, cancel, TBencodeNesting::Off);
    if (resumeDatabase)
        CollectSQLiteTextPaths(resume, "torrents", torrents, "", cancel);
    AddTorrentPaths(analysis, user, builder, torrents, base);
}

} // namespace

void AddDelugeRows(const TConsumerAnalysis& analysis, const TConsumerUser& user, TPathList& torrents) {
    // The result is dereferenced at once, so the kind must have its builder before this routine is
    // called. The same holds for the other FindBuilder calls here.
    TConsumerStorageBuilder& builder = *analysis.FindBuilder(cskDelugeStorage);
    std::string base, coreConfig;
    std::vector<std::string> resumeFiles;
    if (const TLinuxLocations* l = analysis.GetTarget().GetLinuxLocations()) {
        base = l->DelugeConfigFolder;
        resumeFiles = l->DelugeResumeFiles;
        coreConfig = l->DelugeCoreConfigFile;
    } else {
        base = Below(analysis, user.AppData, "deluge");
        // This return comes before the list is cleared, so the list may still hold an earlier
        // client's paths. Callers must not take its content as this routine's result.
        if (base.empty())
            return;
        // The order is a preference: the loop below stops at the first file that yields a path, so
        // the backup is read only when the main file gave none.
        resumeFiles = {analysis.JoinLocation(base, "state\\torrents.fastresume"),
                       analysis.JoinLocation(base, "state\\torrents.fastresume.bak"),
                       analysis.JoinLocation(base, "torrents.fastresume")};
        coreConfig = analysis.JoinLocation(base, "core.conf");
    }
    const TConsumerStorageCancellationCheck& cancel = analysis.GetCancellationCheck();
    torrents.Clear();
    // Each resume file holds one bencoded record per torrent, as a string.
    for (const std::string& file : resumeFiles) {
        CollectBencodeFilePaths(file, torrents, cancel, TBencodeNesting::On);
        if (!torrents.Empty())
            break;
    }
    // Taken before the filter runs, because the choice of source depends on what was found, not on
    // what was allowed. If the resume data names two folders and the filter refuses both, the
    // routine returns without rows and core.conf is not read.
    const bool fromResumeData = !torrents.Empty();
    const std::vector<std::string> allowed = FilterConfiguredPaths(analysis, user, torrents, base);
    if (fromResumeData) {
        if (!allowed.empty())
            AddConfiguredFolders(analysis, user, builder, allowed, base);
        return;
    }
    // The configuration is the second of the two objects Deluge writes.
    const std::optional<nlohmann::json> config =
        ReadJsonObjectFile(coreConfig, TJsonObjectCount::OneOrTwo, cancel);
    AddConfiguredFolderIfAllowed(analysis, user, builder, ReadJsonString(config, "download_location"), base);
    // The completed folder counts only while its switch is on; a path left in the file with the
    // switch off is ignored.
    if (ReadJsonBoolean(config, "move_completed"))
        AddConfiguredFolderIfAllowed(analysis, user, builder, ReadJsonString(config, "move_completed_path"),
                                     base);
}

namespace {

void ReadQBitTorrentSettings(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                             const std::string& file) {
    // An empty name stands for an unknown location. A file that is not on a local drive is not
    // opened either.
    if (file.empty() || !IsLocalDrivePath(file))
        return;
    const std::optional<TIniSettingsFile> ini = TIniSettingsFile::Load(file, analysis.GetCancellationCheck());
    if (!ini)
        return;
    TConsumerStorageBuilder& builder = *analysis.FindBuilder(cskQBitTorrentStorage);
    // The settings file's own folder is the base for every value below, so each installation's
    // values go with its own folder.
    const std::string base = ExtractFileDir(file);
    auto add = [&](const char* section, const char* key) {
        AddConfiguredFolderIfAllowed(analysis, user, builder, ReadEscapedIniString(*ini, section, key), base);
    };
    // The backslash is part of the key's name, not a subsection: the section is BitTorrent and the
    // key is Session\DefaultSavePath. This path and the one under Preferences are both offered;
    // neither replaces the other.
    add("BitTorrent", "Session\\DefaultSavePath");
    // A missing switch reads as false, so a temporary path without its switch is left out.
    if (ini->ReadBool("BitTorrent", "Session\\TempPathEnabled", false))
        add("BitTorrent", "Session\\TempPath");
    add("Preferences", "Downloads\\SavePath");
    if (ini->ReadBool("Preferences", "Downloads\\TempPathEnabled", false))
        add("Preferences", "Downloads\\TempPath");
}

// Unlike Deluge's files, the two sources are not alternatives: the folder's files and the database
// are both read into one list before it is filtered.
void ReadQBitTorrentResumeData(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                               TPathList& torrents, const std::string& resumeFolder,
                               const std::string& database) {
    const TConsumerStorageCancellationCheck& cancel = analysis.GetCancellationCheck();
    torrents.Clear();
    CollectBencodeFolderPaths(resumeFolder, "*.fastresume", torrents, cancel);
    // Naming the blob column makes the collector read the bencoded resume data in addition to the
    // table's path columns.
    CollectSQLiteTextPaths(database, "torrents", torrents, "libtorrent_resume_data", cancel);
    AddTorrentPaths(analysis, user, *analysis.FindBuilder(cskQBitTorrentStorage), torrents, resumeFolder);
}

} // namespace

void AddQBitTorrentSettings(const TConsumerAnalysis& analysis, const TConsumerUser& user) {
    const TLinuxLocations* l = analysis.GetTarget().GetLinuxLocations();
    if (!l) {
        ReadQBitTorrentSettings(analysis, user,
                                Below(analysis, user.AppData, "qBittorrent\\qBittorrent.ini"));
        return;
    }
    // One settings file may exist for the ordinary installation and for each sandboxed one. Each
    // is read separately, and all add to the same builder.
    for (const std::string& file :
         WithSandboxedPlaces(*l, TSandboxedApp::QBitTorrent, l->QBitTorrentConfigFile))
        ReadQBitTorrentSettings(analysis, user, file);
}

void AddQBitTorrentResumeData(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                              TPathList& torrents) {
    const TLinuxLocations* l = analysis.GetTarget().GetLinuxLocations();
    if (!l) {
        ReadQBitTorrentResumeData(analysis, user, torrents,
                                  Below(analysis, user.LocalAppData, "qBittorrent\\BT_backup"),
                                  Below(analysis, user.LocalAppData, "qBittorrent\\torrents.db"));
        return;
    }
    // The ordinary installation comes first, then each sandbox with its own folder and database.
    // Every call clears the list, so afterwards it holds only the paths of the last one read.
    ReadQBitTorrentResumeData(analysis, user, torrents, l->QBitTorrentResumeFolder, l->QBitTorrentDatabase);
    for (const TLinuxSandbox& sandbox : l->Sandboxes[static_cast<size_t>(TSandboxedApp::QBitTorrent)]) {
        const std::string resumeFolder = SandboxedPlace(*l, sandbox, l->QBitTorrentResumeFolder);
        // A sandbox without a resume folder is skipped whole, its database included, since the
        // folder also serves as the base for filtering.
        if (!resumeFolder.empty())
            ReadQBitTorrentResumeData(analysis, user, torrents, resumeFolder,
                                      SandboxedPlace(*l, sandbox, l->QBitTorrentDatabase));
    }
}

void AddUTorrentWebRows(const TConsumerAnalysis& analysis, const TConsumerUser& user, TPathList& torrents) {
    // Leaving before FindBuilder means that other volumes need no builder for this kind.
    if (!analysis.GetTarget().IsWindowsVolume())
        return;
    TConsumerStorageBuilder& builder = *analysis.FindBuilder(cskUTorrentWebStorage);
    // The two base folders are handled by separate calls because each is the base for filtering
    // its own paths.
    AddUTorrentFolder(analysis, user, builder, torrents, Below(analysis, user.AppData, "uTorrent Web"), true);
    analysis.Check();
    AddUTorrentFolder(analysis, user, builder, torrents, Below(analysis, user.LocalAppData, "uTorrent Web"),
                      true);
}

void AddUTorrentClassicRows(const TConsumerAnalysis& analysis, const TConsumerUser& user,
                            TPathList& torrents) {
    if (!analysis.GetTarget().IsWindowsVolume())
        return;
    // The false keeps resume.dat to the bencode reader; it is not tried as a database here.
    AddUTorrentFolder(analysis, user, *analysis.FindBuilder(cskUTorrentClassicStorage), torrents,
                      Below(analysis, user.AppData, "uTorrent"), false);
}

} // namespace bh
