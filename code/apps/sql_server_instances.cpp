/*
 * Finds the SQL Server instances of the analysed system and gathers for each the folders that may
 * hold its database files. On Windows the instance names come from the registry, and a reader
 * collects the folders from three keys of each instance; on Linux one instance is built from the
 * configuration file. Instances are kept in a list shared by successive calls, so a second
 * registry view adds to those already found. Only folders on the scanned drive become roots.
 */
#include "apps/sql_server_instances.h"

#include "apps/sql_server_paths.h"
#include "scan/indexed_file.h"
#include "storage/analysis_paths.h"
#include "storage/analysis_target.h"
#include "storage/settings_file_reader.h"

namespace bh {

namespace {

// 1,048,576 bytes, the upper size limit for the configuration file.
constexpr int64_t kConfigFileLimit = 1024 * 1024;
const char* const kSqlServerKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server";

// The string value, "" when it is missing or of another type.
std::string ReadRegistryText(const TWindowsHiveKey& key, std::string_view name) {
    std::string text;
    if (!key.IsOpen() || key.GetString(name, text) != ERROR_SUCCESS)
        return {};
    return text;
}

// Reads the folders of one instance after another in a single registry view. It keeps references
// to the target and the drive root, so it must not outlive the call that made it.
class TInstanceRootReader {
public:
    // Dereferences the Windows volume without a test; DiscoverSqlServerInstances returns earlier
    // when there is none.
    TInstanceRootReader(const TAnalysisTarget& target, TRegistryView view, const std::string& driveRoot)
        : fTarget(target), fWindows(*target.GetWindowsVolume()), fView(view), fDriveRoot(driveRoot) {}

    // The three sources are independent: a key that does not open is skipped and the others still
    // count. A path with an illegal character raises EArgumentException, which is not caught here
    // and so ends the whole discovery.
    void Read(TSqlServerInstanceBuilder& builder) const {
        const std::string base = std::string(kSqlServerKey) + "\\" + builder.InstanceId;
        const TWindowsEnvironment& environment = fWindows.GetSystemEnvironment();
        TWindowsHiveKey key;
        if (Open(base + "\\MSSQLServer", key)) {
            AddRoot(builder, ReadRegistryText(key, "DefaultData"));
            AddRoot(builder, ReadRegistryText(key, "DefaultLog"));
        }
        std::vector<TRegValue> values;
        if (Open(base + "\\MSSQLServer\\Parameters", key) && key.EnumValues(values) == ERROR_SUCCESS)
            for (const TRegValue& value : values) {
                std::string text;
                if (RegValueString(value, text) != ERROR_SUCCESS)
                    continue;
                // A parameter -dC:\SQL\DATA\master.mdf gives that file, then the folder
                // C:\SQL\DATA with its trailing separator, which AddRoot's normalisation removes.
                // Other startup parameters give "" and are passed over.
                const std::string file = ParseMasterFileParameter(text, environment);
                if (!file.empty())
                    AddRoot(builder, ExtractWindowsFolder(file));
            }
        if (Open(base + "\\Setup", key))
            for (const char* name : {"SQLDataRoot", "SQLPath"}) {
                // Normalised before the join so that a missing value is noticed; joined first, it
                // would leave a bare "DATA".
                const std::string folder = NormalizeSqlServerPath(ReadRegistryText(key, name), environment);
                if (!folder.empty())
                    AddRoot(builder, JoinWindowsPath(folder, "DATA"));
            }
    }

    bool Open(const std::string& path, TWindowsHiveKey& key) const {
        return fWindows.OpenLocalMachineKey(path, fView, key) == ERROR_SUCCESS;
    }

private:
    // A folder in Windows form, kept when it lies on the scanned drive.
    void AddRoot(TSqlServerInstanceBuilder& builder, const std::string& text) const {
        const std::string folder = NormalizeSqlServerPath(text, fWindows.GetSystemEnvironment());
        if (folder.empty())
            return;
        // The folder must pass two tests: it maps onto this volume, and its tree path lies on the
        // scanned drive.
        const TWindowsMappedPath mapped = fWindows.MapPath(folder);
        if (mapped.Place == TWindowsPathPlace::OnVolume && fTarget.IsSameDrive(mapped.Path, fDriveRoot))
            builder.AddRoot(mapped.Path);
    }

    const TAnalysisTarget& fTarget;
    const TWindowsVolumeContext& fWindows;
    TRegistryView fView;
    const std::string& fDriveRoot;
};

// Both the id and the name must match for an entry to be reused. The list holds pointers, so the
// returned reference stays valid when later additions make the vector grow.
TSqlServerInstanceBuilder& FindOrAddInstance(TSqlServerInstanceList& instances, const std::string& id,
                                             const std::string& name, TNameComparison rule) {
    for (const auto& instance : instances)
        if (SameText(instance->InstanceId, id) && SameText(instance->InstanceName, name))
            return *instance;
    instances.push_back(std::make_unique<TSqlServerInstanceBuilder>(id, name, rule));
    return *instances.back();
}

} // namespace

// The rule orders the root set, so two spellings it treats as equal are stored as one root.
TSqlServerInstanceBuilder::TSqlServerInstanceBuilder(std::string instanceId, std::string instanceName,
                                                     TNameComparison rule)
    : InstanceId(std::move(instanceId)), InstanceName(std::move(instanceName)), fRoots(TPathLess{rule}) {}

void TSqlServerInstanceBuilder::AddFile(const TIndexedFile* file) {
    if (!file)
        return;
    std::string path = file->GetFullPath();
    fFiles[path] = TDatabaseStorageFileInfo{path, file->GetSize(), file->GetAllocatedSize()};
}

void TSqlServerInstanceBuilder::AddRoot(const std::string& treePath) {
    // The view points into treePath; emplace makes the set's own copy of it.
    const std::string_view root = TrimTrailingSeparators(treePath);
    if (!root.empty())
        fRoots.emplace(root);
}

void DiscoverSqlServerInstances(TSqlServerInstanceList& instances, const TAnalysisTarget& target,
                                TRegistryView view, const std::string& driveRoot,
                                const TDatabaseStorageCancellationCheck& isCancelled) {
    if ((isCancelled && isCancelled()) || !target.GetWindowsVolume())
        return;
    const TInstanceRootReader reader(target, view, driveRoot);
    TWindowsHiveKey names;
    std::vector<TRegValue> values;
    // A missing key means no instances in this view and leaves the list as it was.
    if (!reader.Open(std::string(kSqlServerKey) + "\\Instance Names\\SQL", names) ||
        names.EnumValues(values) != ERROR_SUCCESS)
        return;
    for (const TRegValue& value : values) {
        if (isCancelled && isCancelled())
            return;
        std::string id;
        // The value's name is the instance name and its text the id: a value SALES holding ID1
        // makes Read look below the key ID1. Entries lacking either are skipped.
        if (value.Name.empty() || RegValueString(value, id) != ERROR_SUCCESS || id.empty())
            continue;
        reader.Read(FindOrAddInstance(instances, id, value.Name, target.GetRule()));
    }
}

void DiscoverLinuxSqlServerInstance(TSqlServerInstanceList& instances, const TAnalysisTarget& target,
                                    const std::string& driveRoot) {
    const TLinuxLocations* locations = target.GetLinuxLocations();
    if (!locations)
        return;
    std::vector<std::string> folders;
    std::string text;
    // A file that is empty, too large or unreadable leaves the folder list empty, which leads to
    // the default below.
    if (!locations->SqlServerConfigFile.empty() &&
        ReadSettingsFileBytes(locations->SqlServerConfigFile,
                              TSettingsFileLimits{.MinimumSize = 1, .MaximumSize = kConfigFileLimit}, {},
                              text))
        folders = ParseSqlServerConfigFolders(text);
    if (folders.empty())
        folders.push_back(locations->SqlServerDefaultDataFolder);
    // The instance is added even when no folder passes the drive test; without roots it collects
    // no files and yields no row.
    TSqlServerInstanceBuilder& instance =
        FindOrAddInstance(instances, "MSSQLSERVER", "MSSQLSERVER", target.GetRule());
    for (const std::string& folder : folders)
        if (target.IsSameDrive(folder, driveRoot))
            instance.AddRoot(folder);
}

} // namespace bh
