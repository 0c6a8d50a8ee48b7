#pragma once
// The effective IIS configuration of a Windows volume, read from the
// volume's own files: Windows\System32\inetsrv\config\applicationHost.config
// (or the folder redirection.config names) with its log settings (central
// and per site: W3C text logs, binary logs, failed-request tracing) and the
// physical folders of every site, application and virtual directory. A site
// attribute that is not written comes from siteDefaults, then from IIS's
// schema defaults. Only the sections of the configuration itself count
// (location elements with another path are ignored). The configuration and
// redirected folders are pinned while they are read. A Linux volume has no
// IIS configuration.

#include "storage/analysis_target.h"
#include "storage/windows_volume_context.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum TIisLogLocationKind : uint8_t {
    ilkText,          // W3C text logs, ".log"
    ilkFailedRequest, // failed-request traces, "fr" and six digits ".xml"
    ilkBinary,        // central binary logs, ".ibl"
};

// Paths are tree paths when the folder lies on the volume, else the
// normalised Windows path (another drive letter or a network share).
struct TIisLogLocation {
    std::string Path;
    std::string Caption;
    TIisLogLocationKind Kind = ilkText;
};

struct TIisDeployedLocation {
    std::string Path;    // may be the volume's root
    std::string Caption; // several deployments of one folder joined with ", "
};

// How Windows paths of the configuration are read on the volume.
struct TIisPathContext {
    // %VAR% expanded from the volume's system environment.
    std::function<std::string(std::string_view)> Expand;
    // A Windows path as a tree path of the volume.
    std::function<TWindowsMappedPath(std::string_view)> MapPath;
};

// The context of a Windows volume.
TIisPathContext MakeIisPathContext(const TWindowsVolumeContext& volume);

// A configured path: trimmed and expanded; "" without a drive part (a
// relative path) and for a drive-relative one; a drive root becomes the root
// with "\" when allowed, else ""; otherwise without trailing "\". Raises
// EArgumentException for characters no Windows path may hold.
std::string NormalizeIisPath(std::string_view value, bool allowDriveRoot, const TIisPathContext& context);

// "Main", "Main / shop", "Main / images", "Main / a / b / c": the site, the
// application path unless it is "/" and the virtual directory path unless it
// is "/", with " / " between the names.
std::string FormatIisDeploymentCaption(const std::string& siteCaption, const std::string& applicationPath,
                                       const std::string& virtualDirectoryPath);

// "true" or "yes" (any case) or a non-zero integer; `defaultValue` for an empty text.
bool ReadIisBooleanText(std::string_view text, bool defaultValue);

// The locations of an applicationHost.config text. False (both lists empty)
// when the text is not a well-formed configuration or a path in it cannot be
// a Windows path. Never raises for any text.
bool ParseIisApplicationHostConfig(std::string_view text, const TIisPathContext& context,
                                   std::vector<TIisLogLocation>& logLocations,
                                   std::vector<TIisDeployedLocation>& deployedLocations);

// The IIS configuration of the target's volume. False (both lists empty)
// when the volume holds no IIS configuration, when its redirection file is
// malformed, refused or redirects anywhere but an existing folder of the
// volume, or when a file cannot be read or parsed. Never raises; logs nothing.
bool ReadIisConfiguration(const TAnalysisTarget& target, std::vector<TIisLogLocation>& logLocations,
                          std::vector<TIisDeployedLocation>& deployedLocations);
bool ReadIisLogLocations(const TAnalysisTarget& target, std::vector<TIisLogLocation>& logLocations);

// Right before IIS log files are moved: the configuration can be read now
// and every path of the review list is still one of its log folders.
bool VerifyIisLogReviewPaths(const std::string& reviewListText, const TAnalysisTarget& target);

} // namespace bh
