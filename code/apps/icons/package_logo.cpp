/*
 * Finds, picks and decodes the logo image of a Store package. TryResolvePackageIcon tries the
 * source's package names in turn; for each, the manifest in the install folder gives a logo path,
 * the files that resemble that path are collected and scored, and the winner is decoded and given
 * its backplate. The text helpers search the manifest directly, without an XML parser. Failures
 * end as false with empty pixels, and the shutdown flag is polled between packages and between
 * folders.
 */
#include "apps/icons/package_logo.h"

#include "apps/icons/icon_files.h"
#include "apps/icons/icon_pixels.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/text.h"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

namespace bh {
namespace {

constexpr size_t kMaxLogoCandidates = 256;
constexpr size_t kMaxLogoFolders = 512;
constexpr int kMaxLogoDepth = 4; // folders deeper than this are listed, not entered

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Searches of ASCII names in the lower-cased copy of the text, whose
// offsets are the text's own.
class TLowerText {
public:
    explicit TLowerText(std::string_view text) : fLower(LowerCaseAscii(text)) {}
    size_t Find(std::string_view lowerNeedle, size_t from) const { return fLower.find(lowerNeedle, from); }
    // A text that ends before the needle does compares as unequal, but an offset beyond the end of
    // the text would throw, so callers pass a position inside it.
    bool At(size_t at, std::string_view lowerNeedle) const {
        return fLower.compare(at, lowerNeedle.size(), lowerNeedle) == 0;
    }

private:
    std::string fLower;
};

// Returns the text's size when only blanks remain, so callers check the result before they index
// with it.
size_t SkipBlanks(std::string_view text, size_t at) {
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

std::string TrimBlanks(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Square44x44Logo = "value"
std::optional<std::string> FindLogoAttribute(std::string_view text, const TLowerText& lower) {
    constexpr std::string_view name = "square44x44logo";
    // An occurrence not followed by an equals sign and a quoted, non-empty value is passed over,
    // and the search goes on one character later.
    for (size_t at = lower.Find(name, 0); at != std::string_view::npos; at = lower.Find(name, at + 1)) {
        size_t p = SkipBlanks(text, at + name.size());
        if (p >= text.size() || text[p] != '=')
            continue;
        p = SkipBlanks(text, p + 1);
        if (p >= text.size() || text[p] != '"')
            continue;
        const size_t close = text.find('"', p + 1);
        if (close == std::string_view::npos)
            return std::nullopt; // no later occurrence can close either
        if (close > p + 1)
            return std::string(text.substr(p + 1, close - p - 1));
    }
    return std::nullopt;
}

// <Logo> value </Logo>
std::optional<std::string> FindLogoElement(std::string_view text, const TLowerText& lower) {
    // Only the bare tag matches: a Logo element with attributes or a namespace prefix is not
    // found.
    constexpr std::string_view open = "<logo>", close = "</logo>";
    size_t at = lower.Find(open, 0);
    while (at != std::string_view::npos) {
        const size_t begin = at + open.size();
        const size_t end = text.find('<', begin);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string value = TrimBlanks(text.substr(begin, end - begin));
        if (!value.empty() && lower.At(end, close))
            return value;
        // Resuming at the '<' that ended the value skips nothing, since no tag can start before
        // it, and keeps the text from being scanned again.
        at = lower.Find(open, end);
    }
    return std::nullopt;
}

// The number after one of the markers ("targetsize-", "scale-") in a file name.
std::optional<int32_t> NumberAfter(const std::string& lowerName,
                                   std::initializer_list<std::string_view> markers) {
    // The order of the markers matters: a number after the first marker wins even if the second
    // marker stands earlier in the name. With ".targetsize-",
    // logo.targetsize-32_altform-unplated.png gives 32.
    for (std::string_view marker : markers) {
        for (size_t at = lowerName.find(marker); at != std::string::npos;
             at = lowerName.find(marker, at + 1)) {
            const char* begin = lowerName.data() + at + marker.size();
            const char* end = begin;
            while (end < lowerName.data() + lowerName.size() && *end >= '0' && *end <= '9')
                ++end;
            if (end == begin)
                continue;
            int32_t value = 0;
            // There is at least one digit here, so the conversion can fail only when the number
            // does not fit 32 bits.
            if (std::from_chars(begin, end, value).ec != std::errc())
                throw EArgumentOutOfRangeException("The number of a logo variant is out of range");
            return value;
        }
    }
    return std::nullopt;
}

std::string FileNameOf(const std::string& path) {
    return ExtractFileName(path);
}

// The lowest score wins; an equal one keeps the earlier candidate.
template <typename Score> std::string Choose(const std::vector<std::string>& candidates, Score score) {
    std::string best;
    int64_t bestScore = 0;
    for (const std::string& candidate : candidates) {
        const std::optional<int64_t> value = score(candidate);
        if (value && (best.empty() || *value < bestScore)) {
            best = candidate;
            bestScore = *value;
        }
    }
    return best;
}

} // namespace

// The attribute is preferred wherever it stands, even after a Logo element. The result is the raw
// manifest text, with its backslashes and without entity decoding.
std::string ExtractManifestLogo(std::string_view manifestText) {
    const TLowerText lower(manifestText);
    if (std::optional<std::string> logo = FindLogoAttribute(manifestText, lower))
        return *logo;
    return FindLogoElement(manifestText, lower).value_or(std::string());
}

std::vector<std::string> GetIconPackageFullNames(const TInstalledAppIconSource& source,
                                                 const TStorePackageRegistry& packages) {
    // A given full name is used without looking it up, so it still works as a name when the
    // registry could not be loaded.
    if (!source.PackageFullName.empty())
        return {source.PackageFullName};
    std::vector<std::string> names;
    for (const TStorePackage& package : packages.Packages)
        if (!package.FullName.empty() && SameTextAscii(package.FamilyName, source.PackageFamilyName))
            names.push_back(package.FullName);
    return names;
}

// Looks in the logo's own folder first and walks the package tree only if that gave nothing. The
// walk uses a stack instead of recursion, and both searches fill the same list, so they share its
// limit.
std::vector<std::string> FindLogoCandidateFiles(const std::string& packageFolder,
                                                const std::string& logoFolder, const std::string& stem,
                                                const std::string& extension,
                                                const TIconResolveContext& context) {
    std::vector<std::string> found;
    try {
        const auto matches = [&](const std::string& name) {
            // The length test keeps the stem and the extension from overlapping and the
            // subtraction below from wrapping. Stem Logo and extension .png accept Logo.png and
            // Logo.scale-200.png, but also LogoWide.png.
            return name.size() >= stem.size() + extension.size() &&
                   SameTextAscii(name.substr(0, stem.size()), stem) &&
                   SameTextAscii(name.substr(name.size() - extension.size()), extension);
        };
        const auto listMatches = [&](const std::string& folder) {
            for (const std::string& name : ListFolderNames(folder, TListedKind::Files)) {
                if (found.size() >= kMaxLogoCandidates)
                    return;
                if (matches(name))
                    found.push_back(folder + "/" + name);
            }
        };
        if (IsPlainFolder(logoFolder))
            listMatches(logoFolder);
        if (!found.empty())
            return found;
        std::vector<std::pair<std::string, int>> stack{{packageFolder, 0}};
        size_t taken = 0;
        while (!stack.empty() && taken < kMaxLogoFolders && found.size() < kMaxLogoCandidates &&
               !context.IsShuttingDown()) {
            // The entry is moved out before the pop destroys it; the pushes below may also
            // reallocate the stack.
            auto [folder, depth] = std::move(stack.back());
            stack.pop_back();
            ++taken;
            listMatches(folder);
            // The package folder has depth 0, so folders of depth 5 are still searched for files
            // but their subfolders are not pushed.
            if (depth > kMaxLogoDepth || found.size() >= kMaxLogoCandidates)
                continue;
            // Waiting and visited folders are counted together, so the stack never holds more
            // folders than the walk may still visit.
            for (const std::string& name : ListFolderNames(folder, TListedKind::Folders))
                if (stack.size() + taken < kMaxLogoFolders)
                    stack.emplace_back(folder + "/" + name, depth + 1);
        }
    } catch (const std::exception&) {
        // A failure part of the way through drops the files already found too, and the caller goes
        // on with an empty list.
        found.clear();
    }
    return found;
}

// Tries four choices in order: variants with a target size, variants with a scale, the exact file
// the manifest names, and at last any candidate. The result is empty if all four fail.
std::string SelectPackageLogoFile(const std::string& packageFolder, const std::string& logoPath,
                                  int32_t pixelSize, bool lightBackground,
                                  const TIconResolveContext& context) {
    std::string relative = logoPath;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (relative.find('\0') != std::string::npos)
        throw EArgumentException("Illegal characters in path");
    // A path that starts with a slash or backslash is used as it stands instead of being placed
    // below the package folder.
    const std::string combined = relative.starts_with("/") ? relative : packageFolder + "/" + relative;
    // The hint is the logo's own folder as the manifest writes it.
    std::string hint;
    if (const size_t slash = logoPath.rfind('\\'); slash != std::string::npos) {
        // Assets\Icons\Logo.png gives the hint "icons". Only backslashes are looked for, so a path
        // written with forward slashes has no hint and its candidates get no penalty.
        const std::string folder = logoPath.substr(0, slash);
        hint = LowerCaseAscii(
            folder.substr(folder.rfind('\\') == std::string::npos ? 0 : folder.rfind('\\') + 1));
    }
    const auto missesHint = [&](const std::string& candidate) {
        return !hint.empty() && LowerCaseAscii(candidate).find("/" + hint + "/") == std::string::npos;
    };
    const std::string combinedName = FileNameOf(combined);
    // Stem and extension together make up the full name, so the unqualified file is itself a
    // candidate when it exists.
    const std::string extension = ExtractFileExt(combinedName);
    const std::string stem = combinedName.substr(0, combinedName.size() - extension.size());
    const std::vector<std::string> candidates =
        FindLogoCandidateFiles(packageFolder, ExtractFileDir(combined), stem, extension, context);

    std::string chosen;
    // An exception while scoring abandons this whole pass, not just one candidate, and the scale
    // pass below takes over.
    try {
        chosen = Choose(candidates, [&](const std::string& candidate) -> std::optional<int64_t> {
            const std::string lowerName = LowerCaseAscii(FileNameOf(candidate));
            const std::optional<int32_t> size = NumberAfter(lowerName, {".targetsize-", "_targetsize-"});
            if (!size)
                return std::nullopt;
            const std::string lowerPath = LowerCaseAscii(candidate);
            // 0 is the unplated variant made for this background, 1 the one for the opposite
            // background, 2 a file that names neither.
            int64_t plate = 2;
            if (lowerPath.find("altform-lightunplated") != std::string::npos)
                plate = lightBackground ? 0 : 1;
            else if (lowerPath.find("altform-unplated") != std::string::npos)
                plate = lightBackground ? 1 : 0;
            // A pixel of difference weighs 10, more than any plate value, and the wrong folder
            // weighs as much as ten pixels. For 32 pixels on a dark background, targetsize-32
            // without a plate name scores 2 and targetsize-30_altform-unplated scores 20, so the
            // exact size wins.
            return std::llabs(int64_t(*size) - pixelSize) * 10 + plate + (missesHint(candidate) ? 100 : 0);
        });
    } catch (const std::exception&) {
        chosen.clear();
    }
    if (chosen.empty()) {
        try {
            chosen = Choose(candidates, [&](const std::string& candidate) -> std::optional<int64_t> {
                const std::optional<int32_t> scale =
                    NumberAfter(LowerCaseAscii(FileNameOf(candidate)), {".scale-"});
                if (!scale)
                    return std::nullopt;
                // The logo measures 44 pixels at scale 100. For 48 pixels, scale-100 gives 44 and
                // scores 4, while scale-200 gives 88 and scores 40.
                return std::llabs(int64_t(*scale) * 44 / 100 - pixelSize) + (missesHint(candidate) ? 100 : 0);
            });
        } catch (const std::exception&) {
            chosen.clear();
        }
    }
    if (!chosen.empty())
        return chosen;
    if (FileExists(combined) && !IsPlainFolder(combined))
        return combined;
    // The folder outweighs the name here: another name in the hinted folder scores 10, the exact
    // name elsewhere 100.
    return Choose(candidates, [&](const std::string& candidate) -> std::optional<int64_t> {
        return (SameTextAscii(FileNameOf(candidate), combinedName) ? 0 : 10) +
               (missesHint(candidate) ? 100 : 0);
    });
}

bool TryLoadPackageLogo(const std::string& packageFolder, const std::string& logoPath, int32_t pixelSize,
                        bool lightBackground, const TIconResolveContext& context, std::string& pixels) {
    pixels.clear();
    try {
        const std::string file =
            SelectPackageLogoFile(packageFolder, logoPath, pixelSize, lightBackground, context);
        std::string bytes;
        // Each step runs only if the one before it succeeded, and a failed backplate rejects an
        // image that was decoded.
        if (!file.empty() && ReadLocalFileBytes(file, bytes) && DecodeImageToPixels(bytes, pixelSize, pixels))
            if (ApplyIconBackplate(pixels, pixelSize, lightBackground))
                return true;
    } catch (const std::exception&) {
    }
    // Decoding may have filled the buffer before a later step failed, so it is emptied again to
    // keep false and empty pixels together.
    pixels.clear();
    return false;
}

bool TryLoadManifestLogo(const TStorePackageRegistry& packages, const std::string& packageFullName,
                         int32_t pixelSize, bool lightBackground, const TIconResolveContext& context,
                         std::string& pixels) {
    const std::string installFolder =
        NormalizePath(packages.GetPackagePath(packageFullName, PackagePathType_Install));
    if (installFolder.empty())
        return false;
    std::string manifest;
    if (!ReadLocalFileBytes(installFolder + "/AppxManifest.xml", manifest))
        return false;
    const std::string logo = ExtractManifestLogo(manifest);
    if (logo.empty())
        return false;
    // The stand-in keeps no separate effective folder: the install folder is it.
    return TryLoadPackageLogo(installFolder, logo, pixelSize, lightBackground, context, pixels);
}

bool TryResolvePackageIcon(const TInstalledAppIconSource& source, int32_t pixelSize,
                           const TIconResolveContext& context, std::string& pixels) {
    pixels.clear();
    try {
        TStorePackageRegistry packages;
        // Without a registry the full name of the source can still be tried, but a source with
        // only a family name then yields no names.
        if (LoadStorePackageRegistry(packages) != ERROR_SUCCESS)
            packages = {};
        for (const std::string& name : GetIconPackageFullNames(source, packages)) {
            // Stopping for shutdown is not a missing logo, so it returns without writing to the
            // log.
            if (context.IsShuttingDown())
                return false;
            if (TryLoadManifestLogo(packages, name, pixelSize, source.LightBackground, context, pixels))
                return true;
        }
        LogDiagnostic("AppIcons", "Package manifest logo was unavailable: " + source.PackageFullName + " " +
                                      source.PackageFamilyName);
    } catch (const std::exception& e) {
        LogDiagnostic("AppIcons", "Package icon failed for " + source.PackageFullName + " " +
                                      source.PackageFamilyName + ": " + ExceptionClassName(e) + ": " +
                                      e.what());
    }
    pixels.clear();
    return false;
}

} // namespace bh
