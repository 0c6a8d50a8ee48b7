#pragma once
// A Windows volume in a temporary folder, letter C, one profile (Ann), whose
// SOFTWARE and NTUSER.DAT hives (written with libhivex) hold the classic
// registrations, Installer components, Steam, Epic and Comet records the
// installed-application tests look for, with the folders they name. Names
// on disk differ in case from the registry's where Windows would not care.

#include "storage/analysis_target.h"
#include "support/temp_folder.h"

#include <string>

namespace bh::test {

extern const char kAnnSid[];
// Product codes.
extern const char kToolsCode[];  // an Installer product with its folder
extern const char kHelpCode[];   // locationless, found through component evidence
extern const char kExtraCode[];  // locationless, no evidence
extern const char kWanderCode[]; // locationless, evidence mostly elsewhere

class WindowsAppsVolume {
public:
    // Writes the volume; `storePackages` also fills the Store package stand-in
    // (XDG_DATA_HOME must point at a temporary folder).
    explicit WindowsAppsVolume(bool storePackages = true);

    // Users/Ann/Linked: a symbolic link to a real folder holding Data.
    void WriteLinkedFolder() const;

    const std::string& Root() const { return fRoot.Path(); }
    std::string operator/(const std::string& relative) const { return fRoot / relative; }
    TAnalysisTargetPtr Target() const;

private:
    TempFolder fRoot;
};

} // namespace bh::test
