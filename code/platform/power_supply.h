#pragma once
// Whether the computer runs on battery: it has a battery and none of its
// mains or USB power supplies is online (/sys/class/power_supply).

#include <string>

namespace bh {

bool IsRunningOnBattery(const std::string& powerSupplyFolder = "/sys/class/power_supply");

} // namespace bh
