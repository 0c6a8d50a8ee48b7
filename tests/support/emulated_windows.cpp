/*
 * Builds a throw-away Windows set-up in a temporary folder and describes it to the Disk Clean-up
 * emulation. The constructor lays out the drive, resets the emulation and writes a first state
 * without classes. Register then adds a class in memory and its registry values at once, while the
 * class itself reaches the emulation file only with the next Save.
 */
#include "support/emulated_windows.h"

#include "platform/registry.h"
#include "platform/text.h"

#include <cstdio>
#include <stdexcept>

namespace bh::test {

namespace {

constexpr const char* kVolumeCaches = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VolumeCaches";

} // namespace

EmulatedWindows::EmulatedWindows(Installation installation) : fInstalled(installation == Installation::Yes) {
    fFolder.MakeFolder("C/Windows/System32");
    fFolder.MakeFolder("C/Users/ann/AppData/Local");
    fSetup.WindowsDirectory = WindowsFolder();
    fSetup.DriveRoot = Drive();
    fSetup.Environment = {{"LOCALAPPDATA", LocalAppData()}};
    ResetVolumeCacheEmulation();
    Save();
}

void EmulatedWindows::RegisterKey(const std::string& keyName, const std::string& classId,
                                  const HandlerRegistration& values) {
    // Registry failure throws here, so a test stops at its set-up and not at a later, puzzling
    // assertion.
    TRegistryKey key;
    if (TRegistryKey::Create(HKEY_LOCAL_MACHINE, std::string(kVolumeCaches) + "\\" + keyName, key,
                             TRegAccess::Provision) != ERROR_SUCCESS)
        throw std::runtime_error("cannot register " + keyName);
    key.SetString("", classId);
    // Empty texts leave the value absent, which differs from a value that is present and empty.
    auto set = [&](const char* name, const std::string& text) {
        if (!text.empty())
            key.SetString(name, text);
    };
    set("Display", values.Display);
    set("Description", values.Description);
    set("AdvancedButtonText", values.AdvancedButtonText);
    if (!values.CleanupString.empty()) {
        if (values.ExpandCleanupString)
            key.SetExpandString("CleanupString", values.CleanupString);
        else
            key.SetString("CleanupString", values.CleanupString);
    }
}

TVolumeCacheClass& EmulatedWindows::Register(const std::string& keyName, uint64_t spaceUsed,
                                             const HandlerRegistration& values) {
    TVolumeCacheClass entry;
    char classId[40];
    // The number of classes so far plus one gives each registration its own id, in hexadecimal:
    // the first ends in 000000000001, the eleventh in 00000000000B.
    std::snprintf(classId, sizeof classId, "{00000000-0000-0000-0000-%012zX}", fSetup.Classes.size() + 1);
    entry.ClassId = classId;
    entry.SpaceUsed = spaceUsed;
    RegisterKey(keyName, entry.ClassId, values);
    fSetup.Classes.push_back(entry);
    // An index is kept because a pointer or reference would dangle once push_back moves the
    // classes.
    fClassOfKey.emplace_back(keyName, fSetup.Classes.size() - 1);
    return fSetup.Classes.back();
}

TVolumeCacheClass& EmulatedWindows::ClassOf(const std::string& keyName) {
    for (const auto& [key, index] : fClassOfKey)
        if (SameTextAscii(key, keyName))
            return fSetup.Classes[index];
    throw std::runtime_error("no class for " + keyName);
}

void EmulatedWindows::Save() {
    if (fInstalled && SaveVolumeCacheInstallation(fSetup) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write " + GetVolumeCacheEmulationPath());
}

} // namespace bh::test
