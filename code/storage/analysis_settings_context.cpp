/*
 * Builds the set of callbacks through which settings readers see one user's environment, paths and
 * registry. The target's kind picks the Linux or the Windows form, and the name rule comes from
 * the target in both.
 */
#include "storage/analysis_settings_context.h"

namespace bh {

TSettingsReadContext MakeSettingsReadContext(const TAnalysisTargetPtr& target,
                                             const TWindowsProfile* profile) {
    if (!target || !target->IsWindowsVolume()) {
        TSettingsReadContext context = MakeLinuxSettingsReadContext();
        if (target)
            context.PathComparison = target->GetRule();
        return context;
    }
    TSettingsReadContext context;
    context.Target = TSettingsTarget::WindowsVolume;
    context.PathComparison = target->GetRule();
    const TWindowsVolumeContext* windows = target->GetWindowsVolume();
    // Each callback captures the target's shared pointer, because the raw volume pointer beside it
    // is owned by the target. The profile is captured as a plain pointer and must live as long as
    // the callbacks.
    context.LookupEnvironment = [target, windows, profile](const std::string& name) {
        return profile ? profile->Environment.Get(name) : windows->GetSystemEnvironment().Get(name);
    };
    context.MapWindowsPath = [target, windows](const std::string& path) { return windows->ToTreePath(path); };
    // Without a profile the two registry callbacks stay unset.
    if (!profile)
        return context;
    context.ListUserRegistrySubkeys = [target, windows, profile](const std::string& key) {
        std::vector<std::string> names;
        TWindowsHiveKey opened;
        if (windows->OpenUserKey(*profile, key, opened) == ERROR_SUCCESS)
            opened.EnumSubKeyNames(names);
        return names;
    };
    context.ReadUserRegistryString = [target, windows, profile](const std::string& key,
                                                                const std::string& valueName) {
        // Stays without a value when the key or the value cannot be read, which keeps a missing
        // value apart from an empty one.
        std::optional<std::string> result;
        TWindowsHiveKey opened;
        std::string text;
        if (windows->OpenUserKey(*profile, key, opened) == ERROR_SUCCESS &&
            opened.GetString(valueName, text) == ERROR_SUCCESS)
            result = std::move(text);
        return result;
    };
    return context;
}

} // namespace bh
