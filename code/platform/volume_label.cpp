/*
 * Finds a mount's label by resolving its device node to a real path and looking for the udev label
 * link that leads to the same path; the link's name, unescaped, is the label.
 */
#include "platform/volume_label.h"

#include "platform/volume_info.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace bh {

std::string DecodeUdevLinkName(const std::string& name) {
    std::string text;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(name[i + 2]) &&
            std::isxdigit(name[i + 3])) {
            // Each escape stands for one byte, so a multi-byte UTF-8 character is rebuilt from
            // several. The step of 3 and the loop's own pass the four characters of "\x20".
            text += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            text += name[i];
        }
    }
    return text;
}

std::string GetVolumeLabel(const TMountEntry& mount) {
    std::string device = GetMountBlockDevice(mount);
    if (device.empty())
        return {};
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(device, error);
    if (error)
        return {};
    for (const auto& link : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
        std::error_code linkError;
        if (std::filesystem::canonical(link.path(), linkError) == target && !linkError)
            return DecodeUdevLinkName(link.path().filename().string());
    }
    return {};
}

} // namespace bh
