#pragma once
// A Windows installation of the Disk Clean-up emulation inside a temporary
// folder: its drive "<temp>/C" with the Windows folder, the machine hive
// with the handlers' registrations, and the emulation file with their
// classes. XDG_DATA_HOME and XDG_CONFIG_HOME point into the folder, and the
// emulation's record of calls starts empty.

#include "platform/volume_caches.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <string>
#include <utility>
#include <vector>

namespace bh::test {

// The values of a handler's registration besides its class.
struct HandlerRegistration {
    std::string Display{};
    std::string Description{};
    std::string AdvancedButtonText{};
    std::string CleanupString{};
    // CleanupString as REG_EXPAND_SZ.
    bool ExpandCleanupString = false;
};

class EmulatedWindows {
public:
    // Installation::No leaves the emulation file out (a Linux system).
    enum class Installation { Yes, No };
    explicit EmulatedWindows(Installation installation = Installation::Yes);

    const TempFolder& Folder() const { return fFolder; }
    // "<temp>/C" and its root form with a trailing "/".
    std::string Drive() const { return fFolder / "C"; }
    std::string DriveRoot() const { return Drive() + "/"; }
    std::string WindowsFolder() const { return Drive() + "/Windows"; }
    std::string LocalAppData() const { return Drive() + "/Users/ann/AppData/Local"; }

    TVolumeCacheInstallation& Setup() { return fSetup; }
    // A class of its own under the key name, with the registration's values;
    // returns the class to adjust (until the next Register) before Save.
    TVolumeCacheClass& Register(const std::string& keyName, uint64_t spaceUsed,
                                const HandlerRegistration& values = {});
    // The class of the registration under that key name.
    TVolumeCacheClass& ClassOf(const std::string& keyName);
    // Writes the emulation file (nothing without an installation).
    void Save();
    // Only the registration, naming a class the file may not have.
    void RegisterKey(const std::string& keyName, const std::string& classId,
                     const HandlerRegistration& values = {});

private:
    TempFolder fFolder;
    ScopedEnv fData{"XDG_DATA_HOME", fFolder / "data"};
    ScopedEnv fConfig{"XDG_CONFIG_HOME", fFolder / "config"};
    bool fInstalled;
    TVolumeCacheInstallation fSetup;
    std::vector<std::pair<std::string, size_t>> fClassOfKey;
};

} // namespace bh::test
