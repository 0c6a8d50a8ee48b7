/*
 * Turns a registered install location into the folders whose size belongs to one application
 * record. ValidateClassicLocation resets the record's path fields, maps the Windows text to a
 * folder on the scanned drive and passes each candidate to AddApplicationFolder, which keeps the
 * size folders free of nesting so that no bytes count twice. Program folders are offered before
 * data folders, because the first folder added to an empty record becomes its PrimaryPath.
 */
#include "apps/classic_location.h"

#include "apps/comet_data_folders.h"
#include "apps/installed_app_builder.h"
#include "apps/installed_app_paths.h"
#include "apps/installed_app_volume.h"
#include "apps/known_app_data.h"
#include "storage/analysis_paths.h"

#include <algorithm>

namespace bh {

bool AddApplicationFolder(TInstalledAppInfo& app, const std::string& folder, bool isPrimary,
                          const TInstalledAppVolume& volume) {
    const TNameComparison rule = volume.GetRule();
    if (!volume.IsAttributableFolder(folder))
        return false;
    // A folder equal to or below a listed one adds no size. With D:\App listed, D:\App\Data is
    // refused here, while offering D:\App after D:\App\Data replaces the inner folder below.
    if (std::any_of(app.SizePaths.begin(), app.SizePaths.end(),
                    [&](const std::string& path) { return IsSameOrInsidePath(folder, path, rule); }))
        return false;
    RemovePathsInside(app.SizePaths, folder, rule);
    RemovePathsInside(app.RefreshPaths, folder, rule);
    AddUniquePath(app.SizePaths, folder, rule);
    AddUniquePath(app.RefreshPaths, folder, rule);
    if (isPrimary || app.PrimaryPath.empty())
        app.PrimaryPath = std::string(TrimTrailingSeparators(folder));
    return true;
}

bool ValidateClassicLocation(TInstalledAppInfo& app, std::string_view location,
                             const TInstalledAppVolume& volume,
                             const TInstalledAppCancellationCheck& isCancelled) {
    const TNameComparison rule = volume.GetRule();
    std::string folder;
    const bool isLocal = volume.TryGetLocalFolder(location, folder);
    app.ApplicationPath = isLocal ? folder : std::string();
    // The results at the end test these fields, so leftovers from an earlier location would make a
    // failed one look valid.
    app.PrimaryPath.clear();
    app.SizePaths.clear();
    app.RefreshPaths.clear();
    app.UserDataPaths.clear();
    app.CachePaths.clear();
    app.SharedDataPaths.clear();

    if (IsCometApplicationFolder(app, location)) {
        // The data folders are searched even when the program folder is not local, since they can
        // lie on this drive while the program does not.
        if (isLocal)
            AddApplicationFolder(app, folder, true, volume);
        std::vector<std::string> userData, caches;
        FindCometDataFolders(volume, location, isCancelled, userData, caches);
        auto offer = [&](const std::vector<std::string>& texts, std::vector<std::string>& list) {
            for (const std::string& text : texts) {
                std::string data;
                if (!volume.TryGetLocalFolder(text, data) || !volume.IsAttributableFolder(data))
                    continue;
                // Listed before the size step and whatever its outcome: a data folder inside the
                // program folder adds no size folder but is still known as data.
                AddUniquePath(list, data, rule);
                AddApplicationFolder(app, data, false, volume);
            }
        };
        offer(userData, app.UserDataPaths);
        offer(caches, app.CachePaths);
        return !app.SizePaths.empty();
    }
    if (!isLocal)
        return false;
    AddApplicationFolder(app, folder, true, volume);
    const std::string shared =
        GetEmbarcaderoSharedDataFolder(app.Publisher, location, GetPublicDocumentsFolder(volume));
    std::string sharedFolder;
    if (!shared.empty() && volume.TryGetLocalFolder(shared, sharedFolder) &&
        volume.IsAttributableFolder(sharedFolder)) {
        AddUniquePath(app.SharedDataPaths, sharedFolder, rule);
        AddApplicationFolder(app, sharedFolder, false, volume);
    }
    // PrimaryPath was cleared above, so it is set only if a folder was added. That can be the
    // shared folder alone when the program folder is not attributable.
    return !app.PrimaryPath.empty();
}

} // namespace bh
