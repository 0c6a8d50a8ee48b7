/*
 * Turns a Spotify preference file into a configured storage folder, and separately classifies an
 * indexed folder by its name and children. The first path runs from a size-limited file read
 * through line extraction and normalisation to a local-drive test, and any failure leaves the
 * result empty. The second path needs no preference file. Nothing is remembered between calls.
 */
#include "storage/spotify_settings.h"

#include "platform/file_system.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"
#include "storage/configured_path.h"
#include "storage/pinned_text_file.h"

namespace bh {

namespace {

constexpr std::string_view kLocationKey = "storage.location=";

// One pass from left to right that never looks again at what it wrote, so four backslashes become
// two, not one. The search text must not be empty: it would match everywhere without advancing.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

} // namespace

std::string ExtractSpotifyStorageLocation(std::string_view text) {
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        std::string line = Trim(text.substr(0, end));
        // Cutting after a single character splits a CR LF pair into a line and an empty line; the
        // empty one fails the length test below.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.size() < kLocationKey.size() ||
            !SameTextAscii(line.substr(0, kLocationKey.size()), kLocationKey))
            continue;
        std::string value = Trim(std::string_view(line).substr(kLocationKey.size()));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return ReplaceAll(ReplaceAll(std::move(value), "\\\\", "\\"), "\\\"", "\"");
    }
    return {};
}

bool TryReadSpotifyConfiguredStorage(const std::string& preferenceFile, const std::string& homeFolder,
                                     const TSettingsReadContext& context, std::string& folder) {
    folder.clear();
    std::string text;
    if (!IsLocalDrivePath(preferenceFile) || !ReadPinnedTextFile(preferenceFile, 1024 * 1024, text))
        return false;
    folder = NormalizeConfiguredPath(ExtractSpotifyStorageLocation(text), ExtractFileDir(preferenceFile),
                                     homeFolder, context);
    if (!IsLocalDrivePath(folder)) {
        folder.clear();
        return false;
    }
    return true;
}

bool HasHexNamedCacheFolders(const TIndexedFolder* folder) {
    if (!folder)
        return false;
    int found = 0;
    for (const TIndexedFolder* child : folder->GetFolders()) {
        std::string_view name = child->GetName();
        // The counter comes last in the condition, so only matching names count: "0a" and "ff" are
        // enough, "0a" and "xyz" are not.
        if (name.size() == 2 && HexDigitValue(name[0]) >= 0 && HexDigitValue(name[1]) >= 0 && ++found == 2)
            return true;
    }
    return false;
}

TSpotifyStorageKind ClassifySpotifyStorageFolder(std::string_view path, const TIndexedFolder* folder) {
    // Trailing slashes go first, so "/x/Data/" is judged as "Data". The root keeps its slash and
    // yields an empty name, which is unrecognised.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    if (SameTextAscii(name, "Storage"))
        return TSpotifyStorageKind::OfflineStorage;
    if (SameTextAscii(name, "Data") && HasHexNamedCacheFolders(folder))
        return TSpotifyStorageKind::Cache;
    return TSpotifyStorageKind::Unrecognised;
}

} // namespace bh
