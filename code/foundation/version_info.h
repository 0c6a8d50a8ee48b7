#pragma once
// The program's version information: the version the build gives the
// project, and the strings a Windows version resource would carry.

#include <cstdint>
#include <string>

namespace bh {

inline constexpr const char* kCompanyName = "Tollerbyworks";
inline constexpr const char* kProductName = "Brenhavel";
inline constexpr const char* kLegalCopyright = "Copyright (C) Tollerbyworks";
// The program's AppStream component id: its page in the software centre.
inline constexpr const char* kAppStreamId = "com.tollerbyworks.Brenhavel";

// The four numbers of the program's own file; all 0 for any other file,
// since only the program carries version information.
void GetFileVersionNumbers(const std::string& fileName, uint32_t& major, uint32_t& minor, uint32_t& release,
                           uint32_t& build);

// "major.minor.release.build" of the program.
std::string GetApplicationVersion();

// "CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
// "ProductName" or "ProductVersion"; "" for any other name.
std::string GetVersionInfoString(const std::string& name);
inline std::string GetLegalCopyright() {
    return GetVersionInfoString("LegalCopyright");
}
inline std::string GetCompanyName() {
    return GetVersionInfoString("CompanyName");
}

} // namespace bh
