// The configuration Git would read for a repository: any bytes of its
// config (and of a file it includes) are read as Git reads them, and the
// inspection's own configuration written from what is carried over reads
// back to the same values.
#include "cleanup/git_carried_settings.h"
#include "cleanup/git_configuration.h"
#include "cleanup/git_wildmatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The repository's config, then after two NULs the text of every file it includes.
    const size_t split = input.find(std::string_view("\0\0", 2));
    const std::string_view local = input.substr(0, split);
    const std::string_view included = split == std::string_view::npos ? "" : input.substr(split + 2);
    bh::TGitConfigSources sources{.GitFolder = "/r/.git",
                                  .LocalText = std::string(local),
                                  .Home = "/h",
                                  .Branch = "main",
                                  .ReadFile = [included](const std::string& path) {
                                      bh::TGitNamedFile file;
                                      if (path.size() % 2 == 0) {
                                          file.State = bh::TGitNamedFileState::nfRead;
                                          file.Text = included;
                                          file.ResolvedPath = path;
                                      }
                                      return file;
                                  }};
    const bh::TGitConfiguration configuration = bh::ReadGitConfiguration(sources);
    std::vector<bh::TGitConfigEntry> localEntries;
    bh::ParseGitConfigText(local, localEntries);
    const bh::TGitCarriedSettings settings =
        bh::CarryGitSettings(configuration, bh::ReadGitRepositoryFormat(localEntries),
                             {.Home = "/h", .ConfigHome = "/h/.config", .WorkTree = "/r"});
    const std::string written = bh::IsolatedGitConfigurationText(settings, "/p/excludes", "/p/attributes");
    std::vector<bh::TGitConfigEntry> readBack;
    if (!bh::ParseGitConfigText(written, readBack))
        __builtin_trap();
    for (const bh::TGitConfigEntry& carried : settings.Data) {
        bool found = false;
        for (const bh::TGitConfigEntry& entry : readBack)
            found = found || (entry.Variable == carried.Variable && entry.HasValue == carried.HasValue &&
                              entry.Value == carried.Value);
        if (!found)
            __builtin_trap();
    }
    (void)bh::GitWildmatch(local.substr(0, 64), included.substr(0, 64), bh::gwPathName);
    (void)bh::GitWildmatch(local.substr(0, 64), included.substr(0, 64), bh::gwCaseFold);
    return 0;
}
