// An IIS configuration's text: as applicationHost.config (sites, log
// settings, paths normalised and mapped onto a volume) and as
// redirection.config (the text scan for its element and attributes).
#include "storage/iis_configuration.h"
#include "storage/iis_redirection.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bh::TIisPathContext VolumeContext() {
    bh::TIisPathContext context;
    context.Expand = [](std::string_view text) {
        std::string out(text);
        // Each replacement shortens the text by 11 characters, and "C:" can't form part of a new
        // match, so the loop ends. "%SystemDrive%\logs" becomes "C:\logs".
        for (size_t at; (at = out.find("%SystemDrive%")) != std::string::npos;)
            out.replace(at, 13, "C:");
        return out;
    };
    context.MapPath = [](std::string_view path) -> bh::TWindowsMappedPath {
        bh::TWindowsDrivePath parsed;
        // Paths that don't parse and drives other than C get a default result, so inputs reach the
        // unmapped case as well.
        if (!bh::ParseWindowsDrivePath(path, parsed) || parsed.Letter != 'C')
            return {};
        std::string tree = "/vol";
        // "C:\a\b" becomes "/vol/a/b".
        for (const std::string& name : parsed.Names)
            tree += "/" + name;
        return {tree, bh::TWindowsPathPlace::OnVolume};
    };
    return context;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first run and kept; its functions capture nothing, so no input affects a later
    // one.
    static const bh::TIisPathContext context = VolumeContext();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<bh::TIisLogLocation> logs;
    std::vector<bh::TIisDeployedLocation> deployed;
    // A refused text must not leave half-filled lists behind.
    if (!bh::ParseIisApplicationHostConfig(text, context, logs, deployed) &&
        (!logs.empty() || !deployed.empty()))
        __builtin_trap();
    for (const bh::TIisLogLocation& log : logs)
        if (log.Path.empty())
            __builtin_trap();

    bool enabled = false;
    std::string path;
    // A path may be reported only together with an enabled redirection.
    if (bh::ParseRedirectionConfig(text, enabled, path) && !enabled && !path.empty())
        __builtin_trap();
    std::string value;
    // The scan gets at most 4096 bytes, and its answer isn't checked.
    bh::ReadXmlTagAttribute(text.substr(0, 4096), "path", value);
    return 0;
}
