// The folders SQL Server's mssql.conf names, and its registry paths and
// startup parameters.
#include "apps/sql_server_paths.h"
#include "platform/exceptions.h"
#include "storage/windows_environment.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The empty test comes first, so the look at the first character always has one to read.
    for (const std::string& folder : bh::ParseSqlServerConfigFolders(text))
        if (folder.empty() || folder[0] != '/')
            __builtin_trap();
    bh::TWindowsEnvironment environment;
    environment.Set("ProgramFiles", "C:\\Program Files");
    // An argument exception is an accepted answer to a malformed path and skips the remaining
    // calls of the block. Exceptions of other types leave the function and end the run.
    try {
        const std::string path = bh::NormalizeSqlServerPath(text, environment);
        if (path.find('/') != std::string::npos)
            __builtin_trap();
        (void)bh::ExtractWindowsFolder(path);
        (void)bh::ParseMasterFileParameter(text, environment);
    } catch (const bh::EArgumentException&) {
    }
    return 0;
}
