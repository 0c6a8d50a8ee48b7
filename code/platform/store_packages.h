#pragma once
// Store packages. Linux has no package manager of this kind, so this is a
// small file-backed stand-in with exactly what the installed-application
// discovery asks of one: the package volumes, the packages registered for
// the current user with their identity and properties, and each package's
// folders by path type. The file is "Tollerbyworks/store-packages.json"
// below the local application-data folder; without it there are no
// packages. Tests fill it.

#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// The PackagePathType values asked for.
enum TPackagePathType : int32_t {
    PackagePathType_Install = 0,
    PackagePathType_Mutable = 1,
    PackagePathType_EffectiveExternal = 5,
};

// PackageSignatureKind.
enum TPackageSignatureKind : uint32_t {
    PackageSignatureKind_None = 0,
    PackageSignatureKind_Developer = 1,
    PackageSignatureKind_Enterprise = 2,
    PackageSignatureKind_Store = 3,
    PackageSignatureKind_System = 4,
};

struct TStorePackage {
    // The package id; a package without a full name has no id.
    std::string FullName;
    std::string Name{};
    std::string FamilyName{};
    bool IsFramework = false;
    bool IsResourcePackage = false;
    bool IsOptional = false;
    uint32_t SignatureKind = PackageSignatureKind_Store;
    std::string DisplayName{};
    std::string PublisherDisplayName{};
    // Full names of the packages it depends on.
    std::vector<std::string> Dependencies{};
    // Folders by path type; "" when the package has none of that type.
    std::string InstallPath{};
    std::string MutablePath{};
    std::string EffectiveExternalPath{};
};

struct TStorePackageRegistry {
    // The package store folder of each package volume.
    std::vector<std::string> PackageStorePaths;
    // The current user's registrations, in enumeration order.
    std::vector<TStorePackage> Packages;

    // The package with that full name (compared ignoring ASCII case), or null.
    const TStorePackage* Find(const std::string& fullName) const;
    // GetPackagePathByFullName2: the folder of that type; "" when the package
    // is unknown or has no such folder.
    std::string GetPackagePath(const std::string& fullName, int32_t pathType) const;
};

std::string GetStorePackageRegistryPath();

// GetPackagesByPackageFamily's question: whether the current user has a
// package of the family (compared ignoring ASCII case); false without the
// registry or with one that cannot be read.
bool IsPackageFamilyInstalled(const std::string& familyName);

// ERROR_SUCCESS with an empty registry when there is no file; ERROR_BADDB for
// a file that cannot be read as one.
DWORD LoadStorePackageRegistry(TStorePackageRegistry& registry);
DWORD SaveStorePackageRegistry(const TStorePackageRegistry& registry);

} // namespace bh
