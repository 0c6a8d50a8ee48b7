// A repository's own Git configuration: any bytes give a verdict, and one
// that names a variable names it in the form the reader promises.
#include "cleanup/git_config_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bh::TGitConfigCheck check = bh::CheckGitConfigText(text);
    const bool named = check.Verdict == bh::TGitConfigVerdict::gcIncludes ||
                       check.Verdict == bh::TGitConfigVerdict::gcNamesProgram;
    if (named != !check.Variable.empty())
        __builtin_trap();
    // Shown to the user: no subsection of the repository's, so no quote or line break.
    if (check.Variable.find_first_of("\"\n\r") != std::string::npos)
        __builtin_trap();
    return 0;
}
