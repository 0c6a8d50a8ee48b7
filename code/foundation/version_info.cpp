/*
 * Turns the version text given by the build into four numbers and serves them as numbers, as
 * dotted text and through named strings. Each request parses the text again, so nothing is cached
 * or shared.
 */
#include "foundation/version_info.h"

#include "platform/file_system.h"

#include <array>

#ifndef BH_PROJECT_VERSION
#error "BH_PROJECT_VERSION must come from the build"
#endif

namespace bh {

namespace {

std::array<uint32_t, 4> ProjectVersion() {
    std::array<uint32_t, 4> parts{};
    size_t index = 0;
    // A dot moves to the next number and a digit extends the current one: "2.10.3" gives 2, 10, 3
    // and 0, the missing fourth part staying 0. Parsing stops at a fourth dot.
    for (const char* p = BH_PROJECT_VERSION; *p && index < parts.size(); ++p) {
        if (*p == '.')
            ++index;
        else if (*p >= '0' && *p <= '9')
            parts[index] = parts[index] * 10 + static_cast<uint32_t>(*p - '0');
    }
    return parts;
}

} // namespace

void GetFileVersionNumbers(const std::string& fileName, uint32_t& major, uint32_t& minor, uint32_t& release,
                           uint32_t& build) {
    // Cleared first, so that the early return for a foreign file leaves zeros.
    major = minor = release = build = 0;
    std::string own = GetModuleFileName();
    if (own.empty() || !IsSameFile(fileName, own))
        return;
    auto parts = ProjectVersion();
    major = parts[0];
    minor = parts[1];
    release = parts[2];
    build = parts[3];
}

std::string GetApplicationVersion() {
    auto parts = ProjectVersion();
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

std::string GetVersionInfoString(const std::string& name) {
    if (name == "CompanyName")
        return kCompanyName;
    if (name == "FileDescription" || name == "ProductName")
        return kProductName;
    if (name == "FileVersion" || name == "ProductVersion")
        return GetApplicationVersion();
    if (name == "LegalCopyright")
        return kLegalCopyright;
    return {};
}

} // namespace bh
