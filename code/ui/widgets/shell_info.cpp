/*
 * Maps a path and its attributes to a description and two icon indexes, and owns the icons behind
 * those indexes. GetShellInfo consults the cache first and falls back on Query, which works out
 * the type and registers its icons through GetImageIndex. An index is a position in fImages and
 * stays valid for the life of the object, because images are appended or replaced in place but not
 * removed.
 */
#include "ui/widgets/shell_info.h"

#include "platform/file_attributes.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "ui/widgets/ui_icons.h"

#include <QMimeDatabase>

namespace bh {

namespace {

// The generic file: index 0, what the loose-files node and unknown types show.
const char* const kGenericFileIcon = "application-x-zerosize";

std::string CapitalisedFirst(const QString& text) {
    QString value = text;
    if (!value.isEmpty())
        value[0] = value[0].toUpper();
    return value.toStdString();
}

} // namespace

// Registers the generic icon before any other, so that it takes index 0. The default indexes of
// TShellInfoRec and the fallback of GetImageIndex both count on that.
TShellInfoCache::TShellInfoCache() {
    GetImageIndex(kGenericFileIcon);
}

// An index outside the vector, negative ones included, gives a shared empty icon. A reference into
// fImages lasts only until GetImageIndex adds another image, which may move the elements.
const QIcon& TShellInfoCache::GetImage(int32_t index) const {
    static const QIcon none;
    return index >= 0 && static_cast<size_t>(index) < fImages.size() ? fImages[index] : none;
}

int32_t TShellInfoCache::GetImageIndex(const std::string& iconName) {
    auto found = fImageIndexes.find(iconName);
    if (found != fImageIndexes.end())
        return found->second;
    // An unavailable name is not recorded, so it is tested again on the next call.
    if (!HasSmallIcon(QString::fromStdString(iconName)))
        return 0;
    int32_t index = static_cast<int32_t>(fImages.size());
    // fImageNames and fImages grow together: the name at position i is the one ReloadImages uses
    // to load image i again.
    fImageNames.push_back(iconName);
    fImages.push_back(LoadSmallIcon(QString::fromStdString(iconName)));
    fImageIndexes.emplace(iconName, index);
    return index;
}

void TShellInfoCache::ReloadImages() {
    for (size_t i = 0; i < fImages.size(); ++i)
        fImages[i] = LoadSmallIcon(QString::fromStdString(fImageNames[i]));
}

TShellInfoRec TShellInfoCache::Query(const std::string& path, uint32_t fileAttributes) {
    TShellInfoRec info;
    if (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.CloseIndex = GetImageIndex("folder");
        info.OpenIndex = GetImageIndex("folder-open");
        info.Description = "Folder";
        return info;
    }
    // The type follows the extension alone, as Windows' does: every file of
    // one extension has one type, and a name without one is a plain "File".
    const std::string extension = ExtractFileExt(ExtractFileName(path));
    // The extension includes its dot, so a size of 1 is a lone dot and counts as no extension.
    // Both indexes stay 0.
    if (extension.size() <= 1) {
        info.Description = "File";
        return info;
    }
    static const QMimeDatabase mimeDatabase;
    // Asks about a made-up name, "a.txt" for the extension ".txt", so that the rest of the real
    // name cannot influence the type.
    QMimeType type =
        mimeDatabase.mimeTypeForFile(QString::fromStdString("a" + extension), QMimeDatabase::MatchExtension);
    std::string iconName = kGenericFileIcon;
    // The type's own icon is preferred to its broader generic one. If the set has neither,
    // iconName keeps the generic file.
    for (const QString& candidate : {type.iconName(), type.genericIconName()})
        if (HasSmallIcon(candidate)) {
            iconName = candidate.toStdString();
            break;
        }
    info.OpenIndex = info.CloseIndex = GetImageIndex(iconName);
    // The MIME database's own comment, as the file manager names the type;
    // an extension it does not know is application/octet-stream's.
    info.Description = CapitalisedFirst(type.comment());
    return info;
}

TShellInfoRec TShellInfoCache::GetShellInfo(const std::string& path, uint32_t fileAttributes, bool noCache) {
    if (path.empty())
        return {};
    const bool folder = (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A folder gets no extension here, so one named "photos.old" neither reads nor fills the entry
    // that files ending in ".old" share.
    const std::string extension = folder ? std::string() : ExtractFileExt(path);
    if (!noCache) {
        if (!extension.empty())
            if (auto hit = fShellInfoCache.find(extension); hit != fShellInfoCache.end())
                return hit->second;
        if (auto hit = fShellInfoCache.find(path); hit != fShellInfoCache.end())
            return hit->second;
    }
    TShellInfoRec info = Query(path, fileAttributes);
    if (!noCache) {
        // Once "a.txt" has been queried, "b.txt" is answered from the ".txt" entry and gets none
        // of its own. An ".exe" result is stored under its path alone, so each program is queried
        // separately.
        if (!extension.empty() && !SameTextAscii(extension, ".exe"))
            fShellInfoCache[extension] = info;
        fShellInfoCache[path] = info;
    }
    return info;
}

} // namespace bh
