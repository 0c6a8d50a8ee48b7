#pragma once
// The logo of a Store package: the file its manifest names, chosen among the
// size, scale and background variants the package ships, decoded into pixels.

#include "apps/icons/installed_app_icon_data.h"
#include "apps/icons/installed_app_icon_source.h"
#include "platform/store_packages.h"

#include <string>
#include <string_view>
#include <vector>

namespace bh {

bool TryResolvePackageIcon(const TInstalledAppIconSource& source, int32_t pixelSize,
                           const TIconResolveContext& context, std::string& pixels);

// The source's full name, else the installed packages of its family.
std::vector<std::string> GetIconPackageFullNames(const TInstalledAppIconSource& source,
                                                 const TStorePackageRegistry& packages);

// The Square44x44Logo attribute's value, else the Logo element's text; "".
// A linear scan: a long run of blanks costs no more than its length.
std::string ExtractManifestLogo(std::string_view manifestText);

bool TryLoadManifestLogo(const TStorePackageRegistry& packages, const std::string& packageFullName,
                         int32_t pixelSize, bool lightBackground, const TIconResolveContext& context,
                         std::string& pixels);
bool TryLoadPackageLogo(const std::string& packageFolder, const std::string& logoPath, int32_t pixelSize,
                        bool lightBackground, const TIconResolveContext& context, std::string& pixels);
// The file of the logo's variants that suits the size and background best; "".
std::string SelectPackageLogoFile(const std::string& packageFolder, const std::string& logoPath,
                                  int32_t pixelSize, bool lightBackground,
                                  const TIconResolveContext& context);
// Files named <stem>*<extension> (ASCII case ignored) in the logo's folder,
// else anywhere up to 5 levels below the package folder; at most 256 files
// from at most 512 folders.
std::vector<std::string> FindLogoCandidateFiles(const std::string& packageFolder,
                                                const std::string& logoFolder, const std::string& stem,
                                                const std::string& extension,
                                                const TIconResolveContext& context);

} // namespace bh
