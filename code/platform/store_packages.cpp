/*
 * Keeps the store packages in one JSON file, which is read whole into a TStorePackageRegistry and
 * written back whole. Loading is lenient about single values, where a missing or mistyped one
 * becomes a default, but strict about the root, which must be an object. Lookups work on the
 * loaded copy and see no later change to the file; the family check loads a fresh copy on each
 * call. Loading and saving spell out the same keys separately, so a new field has to be added to
 * both.
 */
#include "platform/store_packages.h"

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/small_file.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

namespace bh {

namespace {

// 64 << 20 = 67,108,864 bytes, the size limit handed to ReadSmallFile.
constexpr int64_t kMaxRegistrySize = int64_t{64} << 20;

// The type is tested first because get would throw for a value that is not a string.
std::string TextOf(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Just a JSON true counts; 1 or "true" gives false.
bool FlagOf(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// An empty name is turned away first, since it would otherwise match packages whose family name is
// missing and was loaded as "".
bool IsPackageFamilyInstalled(const std::string& familyName) {
    TStorePackageRegistry registry;
    if (familyName.empty() || LoadStorePackageRegistry(registry) != ERROR_SUCCESS)
        return false;
    for (const TStorePackage& package : registry.Packages)
        if (SameTextAscii(package.FamilyName, familyName))
            return true;
    return false;
}

// Among duplicates the first in order wins. The pointer leads into Packages, so it is valid until
// that vector changes or the registry is loaded again.
const TStorePackage* TStorePackageRegistry::Find(const std::string& fullName) const {
    if (fullName.empty())
        return nullptr;
    for (const TStorePackage& package : Packages)
        if (SameTextAscii(package.FullName, fullName))
            return &package;
    return nullptr;
}

std::string TStorePackageRegistry::GetPackagePath(const std::string& fullName, int32_t pathType) const {
    const TStorePackage* package = Find(fullName);
    if (!package)
        return {};
    // An unlisted type, such as 2, gives "" just like an unknown package or a missing folder; the
    // caller cannot tell these apart.
    switch (pathType) {
    case PackagePathType_Install:
        return package->InstallPath;
    case PackagePathType_Mutable:
        return package->MutablePath;
    case PackagePathType_EffectiveExternal:
        return package->EffectiveExternalPath;
    default:
        return {};
    }
}

std::string GetStorePackageRegistryPath() {
    return JoinPath(GetLocalAppDataFolder(), "Tollerbyworks/store-packages.json");
}

// The registry is emptied first, so after an error it holds no entries from before.
DWORD LoadStorePackageRegistry(TStorePackageRegistry& registry) {
    registry = {};
    std::string bytes;
    DWORD e = ReadSmallFile(GetStorePackageRegistryPath(), kMaxRegistrySize, bytes);
    if (IsNotFoundError(e))
        return ERROR_SUCCESS;
    if (e)
        return e;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends in ERROR_BADDB, as does a valid file whose root is an array.
    const nlohmann::json root = nlohmann::json::parse(bytes, nullptr, false);
    if (!root.is_object())
        return ERROR_BADDB;
    if (auto volumes = root.find("PackageStorePaths"); volumes != root.end() && volumes->is_array())
        for (const auto& path : *volumes)
            if (path.is_string())
                registry.PackageStorePaths.push_back(path.get<std::string>());
    // A file without a package list is still valid, and the store paths read above are kept.
    auto packages = root.find("Packages");
    if (packages == root.end() || !packages->is_array())
        return ERROR_SUCCESS;
    for (const auto& item : *packages) {
        if (!item.is_object())
            continue;
        TStorePackage package;
        package.FullName = TextOf(item, "FullName");
        package.Name = TextOf(item, "Name");
        package.FamilyName = TextOf(item, "FamilyName");
        package.IsFramework = FlagOf(item, "IsFramework");
        package.IsResourcePackage = FlagOf(item, "IsResourcePackage");
        package.IsOptional = FlagOf(item, "IsOptional");
        // Negative, fractional or non-numeric values leave the default,
        // PackageSignatureKind_Store. The number is not checked against the enum, so users of it
        // must expect other values.
        if (auto kind = item.find("SignatureKind"); kind != item.end() && kind->is_number_unsigned())
            package.SignatureKind = kind->get<uint32_t>();
        package.DisplayName = TextOf(item, "DisplayName");
        package.PublisherDisplayName = TextOf(item, "PublisherDisplayName");
        if (auto dependencies = item.find("Dependencies");
            dependencies != item.end() && dependencies->is_array())
            for (const auto& name : *dependencies)
                if (name.is_string())
                    package.Dependencies.push_back(name.get<std::string>());
        package.InstallPath = TextOf(item, "InstallPath");
        package.MutablePath = TextOf(item, "MutablePath");
        package.EffectiveExternalPath = TextOf(item, "EffectiveExternalPath");
        // An entry without a full name is kept too: Find cannot reach it, but
        // IsPackageFamilyInstalled still sees its family.
        registry.Packages.push_back(std::move(package));
    }
    return ERROR_SUCCESS;
}

// The file is rebuilt from the structure alone, so unknown keys and entries that loading skipped
// do not survive a load followed by a save.
DWORD SaveStorePackageRegistry(const TStorePackageRegistry& registry) {
    nlohmann::json root = nlohmann::json::object();
    root["PackageStorePaths"] = registry.PackageStorePaths;
    nlohmann::json packages = nlohmann::json::array();
    for (const TStorePackage& package : registry.Packages) {
        // Each inner list is a pair that starts with a string, so nlohmann::json builds one object
        // from them.
        packages.push_back({{"FullName", package.FullName},
                            {"Name", package.Name},
                            {"FamilyName", package.FamilyName},
                            {"IsFramework", package.IsFramework},
                            {"IsResourcePackage", package.IsResourcePackage},
                            {"IsOptional", package.IsOptional},
                            {"SignatureKind", package.SignatureKind},
                            {"DisplayName", package.DisplayName},
                            {"PublisherDisplayName", package.PublisherDisplayName},
                            {"Dependencies", package.Dependencies},
                            {"InstallPath", package.InstallPath},
                            {"MutablePath", package.MutablePath},
                            {"EffectiveExternalPath", package.EffectiveExternalPath}});
    }
    root["Packages"] = std::move(packages);
    const std::string path = GetStorePackageRegistryPath();
    // The folder may not exist before the first save.
    if (!ForceDirectories(ExtractFileDir(path)))
        return ERROR_PATH_NOT_FOUND;
    // Bytes that are not valid UTF-8 are replaced with U+FFFD, where the default handler would
    // throw; a path containing such bytes therefore loads back changed.
    return WriteFileBytesAtomic(path, root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace bh
