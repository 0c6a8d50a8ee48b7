/*
 * Reads from a Windows volume's IIS configuration where logs are written and which folders are
 * deployed as sites. ReadIisConfiguration finds the configuration folder, follows a redirection
 * when one is enabled, and passes the bytes of applicationHost.config to
 * ParseIisApplicationHostConfig. There a TIisConfigurationReader gathers the locations, normalises
 * and deduplicates them as Windows paths, and maps them into the scan tree where it can. The
 * result is all or nothing: on failure both lists are empty. VerifyIisLogReviewPaths reads the
 * configuration again to confirm that reviewed paths are still log locations.
 */
#include "storage/iis_configuration.h"

#include "platform/exceptions.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/text.h"
#include "storage/analysis_paths.h"
#include "storage/consumer_review_list.h"
#include "storage/iis_redirection.h"
#include "storage/ini_settings.h"
#include "storage/settings_file_reader.h"

#include <map>
#include <memory>
#include <pugixml.hpp>
#include <set>

namespace bh {

namespace {

constexpr int64_t kMaximumRedirectionSize = 1024 * 1024;
// applicationHost.config grows with the sites a server hosts; thousands of
// sites stay far below this.
constexpr int64_t kMaximumApplicationHostSize = 64 * 1024 * 1024;

// The defaults keep their variable because they pass through NormalizeIisPath like configured
// values and are expanded there.
constexpr char kDefaultLogDirectory[] = "%SystemDrive%\\inetpub\\logs\\LogFiles";
constexpr char kDefaultFailedRequestDirectory[] = "%SystemDrive%\\inetpub\\logs\\FailedReqLogFiles";

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Raises instead of returning a flag. The reader class does not catch it, so one path with such a
// character gives up the whole configuration and not just its own entry.
void CheckWindowsPathCharacters(std::string_view path) {
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '<' || c == '>' || c == '|')
            throw EArgumentException("Illegal characters in path.");
}

// The length of the drive part: "X:" or "\\server\share"; 0 for none.
size_t DrivePartLength(std::string_view path) {
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':')
        return 2;
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1]))
        return 0;
    // In "\\srv\logs\iis" the server name ends at index 5 and the share at index 10, so the drive
    // part is the 10 characters "\\srv\logs".
    const size_t serverEnd = path.find_first_of("\\/", 2);
    if (serverEnd == std::string_view::npos || serverEnd == 2)
        return 0;
    size_t shareEnd = path.find_first_of("\\/", serverEnd + 1);
    if (shareEnd == std::string_view::npos)
        shareEnd = path.size();
    // An empty share name is refused: for "\\srv\" both sides come to 6 and the result is 0.
    return shareEnd > serverEnd + 1 ? shareEnd : 0;
}

// The value of an attribute of the site's element, else of siteDefaults'
// element, else IIS's schema default.
std::string SiteAttribute(const pugi::xml_node& element, const pugi::xml_node& defaults, const char* name,
                          const char* schemaDefault) {
    // Presence decides, not content: an attribute that is there but empty is returned as empty
    // text and hides the siteDefaults value and the schema default.
    for (const pugi::xml_node& node : {element, defaults})
        if (pugi::xml_attribute attribute = node.attribute(name))
            return attribute.value();
    return schemaDefault;
}

// Gathers the locations of one configuration in Logs and Deployed, which the parser moves out at
// the end. The key sets keep repeated entries out; keys are built from the lower-cased Windows
// path, before it is mapped to the tree.
class TIisConfigurationReader {
public:
    explicit TIisConfigurationReader(const TIisPathContext& context) : fContext(context) {}

    // A drive root is refused as a log folder. The same folder may appear once per kind, and for a
    // repeated path and kind the first caption stays. The "|" in the key cannot be confused with
    // the path, since paths containing it are refused.
    void AddLogLocation(const std::string& path, const std::string& caption, TIisLogLocationKind kind) {
        const std::string normalized = NormalizeIisPath(path, false, fContext);
        if (normalized.empty())
            return;
        if (fLogKeys.insert(LowerCase(normalized) + "|" + std::to_string(kind)).second)
            Logs.push_back({Resolve(normalized), caption, kind});
    }

    // One folder gives one entry, however many sites serve it: if "Shop" and "Shop / api" use the
    // same path, its caption becomes "Shop, Shop / api". Drive roots are accepted here.
    void AddDeployedLocation(const std::string& path, const std::string& caption) {
        const std::string normalized = NormalizeIisPath(path, true, fContext);
        if (normalized.empty())
            return;
        const std::string pathKey = LowerCase(normalized);
        if (!fDeployedKeys.insert(pathKey + "|" + LowerCase(caption)).second)
            return;
        // The current size is the index the new entry gets, so this has to run before push_back.
        // An index stays valid when the vector grows, which a pointer to the element would not.
        auto [index, added] = fDeployedIndex.emplace(pathKey, Deployed.size());
        if (added)
            Deployed.push_back({Resolve(normalized), caption});
        else
            Deployed[index->second].Caption += ", " + caption;
    }

    void ReadSite(const pugi::xml_node& site, const pugi::xml_node& siteDefaults, bool siteLogs) {
        const std::string id = site.attribute("id").value();
        std::string name = site.attribute("name").value();
        if (name.empty())
            name = "IIS site " + id;
        // The id is part of the log folder's name, so without it the site is left out altogether,
        // its deployed folders included.
        if (id.empty())
            return;
        // siteLogs is false when the server logs centrally; failed-request traces and deployed
        // folders are read regardless.
        if (siteLogs) {
            const pugi::xml_node logFile = site.child("logFile"), defaults = siteDefaults.child("logFile");
            const std::string format = SiteAttribute(logFile, defaults, "logFormat", "W3C");
            const std::string target = SiteAttribute(logFile, defaults, "logTargetW3C", "File");
            // The target is searched for "file" because it can be a list: "File,ETW" passes, "ETW"
            // alone does not. Logging counts as enabled when nothing is set. Site 2 with default
            // settings gives "%SystemDrive%\inetpub\logs\LogFiles\W3SVC2".
            if (ReadIisBooleanText(SiteAttribute(logFile, defaults, "enabled", ""), true) &&
                !SameTextAscii(format, "Custom") && LowerCaseAscii(target).find("file") != std::string::npos)
                AddLogLocation(
                    JoinWindowsPath(SiteAttribute(logFile, defaults, "directory", kDefaultLogDirectory),
                                    "W3SVC" + id),
                    name, ilkText);
        }
        const pugi::xml_node tracing = site.child("traceFailedRequestsLogging"),
                             tracingDefaults = siteDefaults.child("traceFailedRequestsLogging");
        // Here a missing setting means disabled, the opposite of the ordinary log above.
        if (ReadIisBooleanText(SiteAttribute(tracing, tracingDefaults, "enabled", ""), false))
            AddLogLocation(JoinWindowsPath(SiteAttribute(tracing, tracingDefaults, "directory",
                                                         kDefaultFailedRequestDirectory),
                                           "W3SVC" + id),
                           name + " failed requests", ilkFailedRequest);
        for (const pugi::xml_node& application : site.children("application")) {
            const std::string applicationPath = application.attribute("path").value();
            for (const pugi::xml_node& directory : application.children("virtualDirectory"))
                AddDeployedLocation(
                    directory.attribute("physicalPath").value(),
                    FormatIisDeploymentCaption(name, applicationPath, directory.attribute("path").value()));
        }
    }

    void ReadCentralLog(const pugi::xml_node& log, const char* element, const char* caption,
                        TIisLogLocationKind kind) {
        const pugi::xml_node central = log.child(element);
        // There are no siteDefaults for central logs, so an empty node stands in for them. A
        // missing element still yields the default folder, because its attributes read as absent
        // and enabled then defaults to true. No W3SVC folder is appended.
        if (ReadIisBooleanText(SiteAttribute(central, {}, "enabled", ""), true))
            AddLogLocation(SiteAttribute(central, {}, "directory", kDefaultLogDirectory), caption, kind);
    }

    std::vector<TIisLogLocation> Logs;
    std::vector<TIisDeployedLocation> Deployed;

private:
    // Maps a Windows path to its place in the tree. A location that is not on this volume keeps
    // its Windows path, so it stays in the list.
    std::string Resolve(const std::string& normalized) const {
        if (fContext.MapPath) {
            TWindowsMappedPath mapped = fContext.MapPath(normalized);
            if (mapped.Place == TWindowsPathPlace::OnVolume && !mapped.Path.empty())
                return mapped.Path;
        }
        return normalized;
    }

    // Held by reference, so the context has to outlive the reader.
    const TIisPathContext& fContext;
    std::set<std::string> fLogKeys;
    std::set<std::string> fDeployedKeys;
    // From the lower-cased path to the entry's position in Deployed; the positions hold because
    // entries are appended and not removed.
    std::map<std::string, size_t> fDeployedIndex;
};

// The redirection file's text: UTF-16 after FF FE, UTF-8 otherwise (a
// byte-order mark skipped).
std::string DecodeRedirectionText(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // The two mark bytes are left out and an odd last byte is dropped: 7 bytes give 2 units.
        // The low byte comes first, so 3C 00 becomes 0x003C, "<".
        std::u16string units((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                             (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        return Utf16ToUtf8(units);
    }
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return bytes.substr(3);
    return bytes;
}

bool Pin(const std::string& folder, std::unique_ptr<TSafeDirectoryPathPin>& pin) {
    bool isReparsePoint = false;
    DWORD error = ERROR_SUCCESS;
    return !folder.empty() && TSafeDirectoryPathPin::TryCreate(folder, pin, isReparsePoint, error);
}

// A file of the pinned folder, its name spelt as the volume spells it.
DWORD ReadConfigurationFile(const TWindowsVolumeContext& volume, const TSafeDirectoryPathPin& folder,
                            const char* name, int64_t maximumSize, std::string& bytes) {
    // JoinLocation is used for the spelling alone. Its last component is then opened inside the
    // pinned folder, not through the full path.
    const std::string resolved(LastPathComponent(volume.JoinLocation(folder.GetPath(), name)));
    return ReadSettingsFileBytesIn(
        folder, resolved, TSettingsFileLimits{.MinimumSize = 0, .MaximumSize = maximumSize}, {}, bytes);
}

bool ReadVolumeConfiguration(const TWindowsVolumeContext& volume, std::vector<TIisLogLocation>& logLocations,
                             std::vector<TIisDeployedLocation>& deployedLocations) {
    // The Windows folder comes from the volume's own system environment, not from the running
    // system's.
    const std::string windir = volume.ToTreePath(volume.GetSystemEnvironment().Get("windir").value_or(""));
    if (windir.empty())
        return false;
    std::unique_ptr<TSafeDirectoryPathPin> configPin;
    if (!Pin(volume.JoinLocation(windir, "System32\\inetsrv\\config"), configPin))
        return false;

    // The redirection file stays read while the configuration is: Linux
    // cannot lock writers out, so the folders are pinned instead.
    std::unique_ptr<TSafeDirectoryPathPin> redirectedPin;
    // One buffer serves both files, so the redirection has to be parsed before
    // applicationHost.config overwrites it.
    std::string bytes;
    const DWORD redirection =
        ReadConfigurationFile(volume, *configPin, "redirection.config", kMaximumRedirectionSize, bytes);
    if (redirection == ERROR_SUCCESS) {
        bool enabled = false;
        std::string path;
        // A redirection file that cannot be understood ends the read. Falling back to the local
        // folder could report a configuration the server does not use.
        if (!ParseRedirectionConfig(DecodeRedirectionText(bytes), enabled, path))
            return false;
        if (enabled) {
            std::string expanded = volume.Expand(path);
            // Trailing separators go, but three characters stay so that a root keeps its own:
            // "D:\iis\" becomes "D:\iis" and "D:\" is unchanged.
            while (expanded.size() > 3 && IsSeparator(expanded.back()))
                expanded.pop_back();
            TWindowsDrivePath parsed;
            if (!ParseWindowsDrivePath(expanded, parsed))
                return false;
            const TWindowsMappedPath mapped = volume.MapPath(expanded);
            // A redirection to a place outside this volume cannot be followed, and the local file
            // would not be the one in force, so the read fails.
            if (mapped.Place != TWindowsPathPlace::OnVolume || !Pin(mapped.Path, redirectedPin))
                return false;
        }
    } else if (redirection != ERROR_FILE_NOT_FOUND) {
        // Just a missing file means "no redirection". After another error it is unknown whether
        // one is set, so the read stops.
        return false;
    }
    const TSafeDirectoryPathPin& folder = redirectedPin ? *redirectedPin : *configPin;
    if (ReadConfigurationFile(volume, folder, "applicationHost.config", kMaximumApplicationHostSize, bytes) !=
        ERROR_SUCCESS)
        return false;
    return ParseIisApplicationHostConfig(bytes, MakeIisPathContext(volume), logLocations, deployedLocations);
}

} // namespace

TIisPathContext MakeIisPathContext(const TWindowsVolumeContext& volume) {
    // Both functions hold a reference to the volume, so the context must not be used after the
    // volume is gone.
    return {[&volume](std::string_view text) { return volume.Expand(text); },
            [&volume](std::string_view path) { return volume.MapPath(path); }};
}

// Brings a configured path to the form used for keys: trimmed, expanded and without trailing
// separators. Separators inside the path stay as written. Empty text means that the value names no
// usable full path.
std::string NormalizeIisPath(std::string_view value, bool allowDriveRoot, const TIisPathContext& context) {
    std::string path = Trim(value);
    if (path.empty())
        return {};
    if (context.Expand)
        path = context.Expand(path);
    // Measured after expansion, since "%SystemDrive%\inetpub" has no drive part until the variable
    // is replaced. A path without one returns before the character check and so raises nothing.
    const size_t drive = DrivePartLength(path);
    if (drive == 0)
        return {};
    CheckWindowsPathCharacters(path);
    // "X:name" is relative to the drive's current folder.
    if (drive < path.size() && !IsSeparator(path[drive]))
        return {};
    // For "C:\Logs\\" end moves from 9 back to 7 and leaves "C:\Logs". The scan stops at the drive
    // part.
    size_t end = path.size();
    while (end > drive && IsSeparator(path[end - 1]))
        --end;
    // Nothing but the drive part is left, as for "C:" or "C:\". Both give "C:\" where a root is
    // allowed and empty text otherwise.
    if (end == drive)
        return allowDriveRoot ? path.substr(0, drive) + "\\" : std::string();
    path.resize(end);
    return path;
}

// Root paths add nothing: "/" and "/" give just the site's caption. For site "Shop", application
// "/api" and directory "/img" the joined text "/api/img" loses its first slash and becomes "Shop /
// api / img".
std::string FormatIisDeploymentCaption(const std::string& siteCaption, const std::string& applicationPath,
                                       const std::string& virtualDirectoryPath) {
    std::string s = applicationPath == "/" ? std::string() : applicationPath;
    if (virtualDirectoryPath != "/")
        s += virtualDirectoryPath;
    if (s.empty())
        return siteCaption;
    if (s.front() == '/')
        s.erase(0, 1);
    std::string caption = siteCaption + " / ";
    for (char c : s)
        if (c == '/')
            caption += " / ";
        else
            caption.push_back(c);
    return caption;
}

// The default applies to empty text alone. Words that are not recognised, such as "on", give false
// even when the default is true; a number is true unless it is 0.
bool ReadIisBooleanText(std::string_view text, bool defaultValue) {
    if (text.empty())
        return defaultValue;
    const std::optional<int32_t> number = ParseIntegerSetting(text);
    return SameTextAscii(text, "true") || SameTextAscii(text, "yes") || (number && *number != 0);
}

bool ParseIisApplicationHostConfig(std::string_view text, const TIisPathContext& context,
                                   std::vector<TIisLogLocation>& logLocations,
                                   std::vector<TIisDeployedLocation>& deployedLocations) {
    logLocations.clear();
    deployedLocations.clear();
    try {
        pugi::xml_document document;
        if (!document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto))
            return false;
        const pugi::xml_node configuration = document.child("configuration");
        if (!configuration)
            return false;
        // The sections of the configuration itself: at its top, or in a
        // location element for its own path.
        pugi::xml_node log, sites;
        // Keeps the first log and the first sites section found. The two are looked up separately
        // and may come from different groups.
        auto take = [&](const pugi::xml_node& parent) {
            for (const pugi::xml_node& group : parent.children("system.applicationHost")) {
                if (!log)
                    log = group.child("log");
                if (!sites)
                    sites = group.child("sites");
            }
        };
        // The top level is taken first, so its sections win over those in a location element.
        take(configuration);
        for (const pugi::xml_node& location : configuration.children("location")) {
            // A location without a path reads as empty and counts as the configuration's own; one
            // that names a site is skipped.
            const std::string_view path = location.attribute("path").value();
            if (path.empty() || path == ".")
                take(location);
        }

        TIisConfigurationReader reader(context);
        // Without the attribute, or without a log section, logging is per site. For a mode other
        // than the three names compared here, neither site logs nor a central log are added.
        const std::string mode =
            log.attribute("centralLogFileMode") ? log.attribute("centralLogFileMode").value() : "Site";
        const pugi::xml_node siteDefaults = sites.child("siteDefaults");
        for (const pugi::xml_node& site : sites.children("site"))
            reader.ReadSite(site, siteDefaults, SameTextAscii(mode, "Site"));
        if (SameTextAscii(mode, "CentralW3C"))
            reader.ReadCentralLog(log, "centralW3CLogFile", "Central IIS W3C log", ilkText);
        else if (SameTextAscii(mode, "CentralBinary"))
            reader.ReadCentralLog(log, "centralBinaryLogFile", "Central IIS binary log", ilkBinary);
        // The output lists are filled after the whole document was read, so a failure midway
        // leaves no partial result.
        logLocations = std::move(reader.Logs);
        deployedLocations = std::move(reader.Deployed);
        return true;
    } catch (const std::exception&) {
        logLocations.clear();
        deployedLocations.clear();
        return false;
    }
}

bool ReadIisConfiguration(const TAnalysisTarget& target, std::vector<TIisLogLocation>& logLocations,
                          std::vector<TIisDeployedLocation>& deployedLocations) {
    logLocations.clear();
    deployedLocations.clear();
    const TWindowsVolumeContext* volume = target.GetWindowsVolume();
    if (!volume)
        return false;
    try {
        // Exceptions from the volume or the files end in the same way as a plain false: both lists
        // are emptied below.
        if (ReadVolumeConfiguration(*volume, logLocations, deployedLocations))
            return true;
    } catch (const std::exception&) {
    }
    logLocations.clear();
    deployedLocations.clear();
    return false;
}

bool ReadIisLogLocations(const TAnalysisTarget& target, std::vector<TIisLogLocation>& logLocations) {
    std::vector<TIisDeployedLocation> deployed;
    return ReadIisConfiguration(target, logLocations, deployed);
}

bool VerifyIisLogReviewPaths(const std::string& reviewListText, const TAnalysisTarget& target) {
    std::vector<std::string> paths, excluded;
    ParseConsumerReviewList(reviewListText, paths, excluded);
    // A list without paths confirms nothing and is refused. Excluded entries are parsed but not
    // checked.
    if (paths.empty())
        return false;
    std::vector<TIisLogLocation> locations;
    if (!ReadIisLogLocations(target, locations))
        return false;
    // One path that is no longer configured fails the whole list. Trailing separators are ignored,
    // and names are compared by the target's own rule.
    for (const std::string& path : paths) {
        bool configured = false;
        for (const TIisLogLocation& location : locations)
            if (SameNames(TrimTrailingSeparators(path), TrimTrailingSeparators(location.Path),
                          target.GetRule())) {
                configured = true;
                break;
            }
        if (!configured)
            return false;
    }
    return true;
}

} // namespace bh
