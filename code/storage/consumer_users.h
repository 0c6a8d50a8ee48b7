#pragma once
// The users whose data the storage analysis looks for: on a Linux volume our
// own user, on a Windows volume every profile of the volume. Each user's
// base folders are paths of the scan tree ("" when unknown or on another
// drive), with the folders a configured path may neither be nor contain and
// the context its settings are read in.

#include "storage/analysis_target.h"
#include "storage/settings_read_context.h"

#include <string>
#include <vector>

namespace bh {

struct TConsumerUser {
    // The Windows profile, null on a Linux volume.
    const TWindowsProfile* Profile = nullptr;
    // USERPROFILE, APPDATA, LOCALAPPDATA and ProgramData; on a Linux volume
    // the home folder, $XDG_CONFIG_HOME, $XDG_DATA_HOME and "".
    std::string Home;
    std::string AppData;
    std::string LocalAppData;
    std::string ProgramData;
    // The known folders.
    std::string Desktop;
    std::string Documents;
    std::string Downloads;
    std::string Music;
    std::string Pictures;
    std::string Videos;
    std::string Captures; // Windows only: the captures folder, else Videos/Captures
    // Without trailing "/", none empty.
    std::vector<std::string> ProtectedFolders;
    TSettingsReadContext Settings;
};

// The users of the target, in the order of its profiles.
std::vector<TConsumerUser> MakeConsumerUsers(const TAnalysisTargetPtr& target);

} // namespace bh
