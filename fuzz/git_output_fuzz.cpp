// What Git prints for the repository inspection, and the inspection's JSON
// object: every reader on the same bytes, and the object read back from what
// it writes must give the same fingerprint.
#include "cleanup/git_output_parsing.h"
#include "cleanup/git_preflight.h"
#include "cleanup/git_review_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bh::TGitStatusListing listing = bh::ParseGitStatusListing(text);
    bh::CountGitStatus(listing.Entries, listing.Summary);
    for (const bh::TGitStatusEntry& entry : listing.Entries) {
        // A shown line is one line, however the path is made.
        const std::string line = bh::GitShortStatusLine(entry);
        if (line.find('\n') != std::string::npos || line.find('\0') != std::string::npos)
            __builtin_trap();
    }
    (void)bh::ParseBranchesWithoutUpstream(text);
    (void)bh::ParseWorktreePaths(text);
    int32_t count = -1;
    if (bh::ParseGitCount(text, count) && count < 0)
        __builtin_trap();
    if (bh::CountHiddenIndexFlags(text) < 0)
        __builtin_trap();
    (void)bh::ParseGitlinks(text);
    for (const std::string& folder : bh::ParseGitReadWarnings(text).UnopenedFolders)
        if (folder.find('\n') != std::string::npos)
            __builtin_trap();
    for (std::string_view line : bh::SplitGitLines(text))
        if (bh::IsPlainRelativeGitPath(line) &&
            (line == ".." || line.rfind("../", 0) == 0 || line.find("/../") != std::string_view::npos ||
             line.front() == '/'))
            __builtin_trap();

    const bh::TGitRepositoryPreflight result = bh::ParseGitRepositoryPreflight(text);
    if (result.Success) {
        const bh::TGitRepositoryPreflight again =
            bh::ParseGitRepositoryPreflight(bh::GitPreflightToJson(result));
        if (bh::GitPreflightFingerprint(again) != bh::GitPreflightFingerprint(result))
            __builtin_trap();
    }
    std::string block;
    std::vector<std::string> indicators;
    bh::EvaluateGitRepositoryPreflight(result, "/src/repo", "/src", block, indicators);
    (void)bh::BuildGitRepositoryReview("Brenhavel", result, "/src/repo", 4096, 0, block, indicators);
    return 0;
}
