#pragma once
// Icons and type texts of paths, in place of the Windows shell's: the type
// comes from the MIME type of the name's extension (the file is never
// opened), the icon is the Breeze icon of that type built into the program.
// Results are cached per extension (files other than ".exe") and per path,
// for the life of the cache. UI thread only.

#include <QIcon>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

struct TShellInfoRec {
    int32_t OpenIndex = 0;
    int32_t CloseIndex = 0;
    std::string Description;
};

class TShellInfoCache {
public:
    TShellInfoCache();

    // Both indexes 0 and an empty text for an empty path. Unless NoCache, a
    // file is looked up under its extension, then any entry under its path.
    TShellInfoRec GetShellInfo(const std::string& path, uint32_t fileAttributes, bool noCache);

    // The image of an index (index 0 is the generic file).
    const QIcon& GetImage(int32_t index) const;
    // The index of a named icon of the program's set, added on first use.
    int32_t GetImageIndex(const std::string& iconName);
    // Drops the loaded images, so that they are loaded again in the theme's variant.
    void ReloadImages();

private:
    TShellInfoRec Query(const std::string& path, uint32_t fileAttributes);

    std::unordered_map<std::string, TShellInfoRec> fShellInfoCache;
    std::vector<std::string> fImageNames;
    std::vector<QIcon> fImages;
    std::unordered_map<std::string, int32_t> fImageIndexes;
};

} // namespace bh
