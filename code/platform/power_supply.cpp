/*
 * Reads the type of each entry in the power supply folder and decides from flags gathered over the
 * listing, since batteries and chargers may come in any order.
 */
#include "platform/power_supply.h"

#include "platform/file_system.h"

#include <dirent.h>
#include <memory>

namespace bh {

namespace {

std::string ReadAttribute(const std::string& folder, const char* name) {
    // An unreadable attribute becomes "", which equals none of the values tested for. The kernel
    // ends the text with a newline, so "Mains\n" has to become "Mains".
    std::string text = ReadKernelFileBytes(folder + "/" + name).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

bool IsRunningOnBattery(const std::string& powerSupplyFolder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(powerSupplyFolder.c_str()), ::closedir);
    if (!dir)
        return false;
    bool battery = false, supply = false, online = false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string folder = powerSupplyFolder + "/" + name;
        const std::string type = ReadAttribute(folder, "type");
        // Scope "Device" marks the battery of a peripheral such as a mouse; a battery without a
        // scope counts as the computer's.
        if (type == "Battery" && ReadAttribute(folder, "scope") != "Device") {
            battery = true;
        } else if (type == "Mains" || type == "USB") {
            supply = true;
            online = online || ReadAttribute(folder, "online") == "1";
        }
    }
    // A battery with no supply entry gives false; a battery and a Mains entry with online 0 give
    // true.
    return battery && supply && !online;
}

} // namespace bh
