// The Epic Games launcher's manifests (".item"): UTF-8, or UTF-16 with its
// signature, holding one JSON object. What is read of one is written back as
// JSON and read again unchanged.
#include "apps/game_libraries.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<bh::TEpicManifest> manifest = bh::ReadEpicManifest(bytes);
    if (!manifest)
        return 0;
    // Strings the reader gives are valid UTF-8: writing them back throws otherwise.
    const std::string written = nlohmann::json{
        {"InstallLocation", manifest->InstallLocation},
        {"DisplayName", manifest->DisplayName},
        {"LaunchExecutable", manifest->LaunchExecutable},
        {"AppName", manifest->Id}}.dump();
    const std::optional<bh::TEpicManifest> again = bh::ReadEpicManifest(written);
    if (!again || again->InstallLocation != manifest->InstallLocation ||
        again->DisplayName != manifest->DisplayName ||
        again->LaunchExecutable != manifest->LaunchExecutable || again->Id != manifest->Id)
        __builtin_trap();
    return 0;
}
