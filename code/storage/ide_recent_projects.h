#pragma once
// The recent-project lists of Visual Studio and Delphi, read only inside a
// Windows volume: from each profile's NTUSER.DAT (Visual Studio 10.0 to
// 14.0, Delphi's "Closed Projects") and from the private registry hive
// "privateregistry.bin" of every newer Visual Studio profile below the
// profile's local application data. Every entry is handed to the claim
// routines. On a Linux volume there is nothing to read and nothing is
// reported.

#include "platform/win32_error.h"
#include "storage/project_output_claims.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class TDevelopmentContext;
class TWindowsHiveKey;
struct TWindowsProfile;

// What the Visual Studio discovery leaves for its row.
struct TVisualStudioReadState {
    // Hives held by a running Visual Studio; hives of a volume are read from
    // their files, so none is ever locked here.
    int32_t LockedProfileCount = 0;
    // The first failure to read a profile: its folder's name, ": " and the
    // system text of the error.
    std::string ErrorText;
};

// Counts a locked profile (sharing and lock violations), ignores a missing
// one, and keeps the first other failure as the error text.
void ReportProfileError(const std::string& path, DWORD errorCode, TVisualStudioReadState& state);

// Registers the project of every string value of the key below `root`;
// values of other types and values whose registration raises are skipped.
void ReadRecentProjectKey(const TWindowsHiveKey& root, std::string_view keyPath,
                          TArtifactProjectProvider provider, const TWindowsProfile& profile,
                          TDevelopmentContext& context, TProjectOutputClaims& claims);

void DiscoverVisualStudioProjects(TDevelopmentContext& context, TProjectOutputClaims& claims,
                                  TVisualStudioReadState& state);
void DiscoverDelphiProjects(TDevelopmentContext& context, TProjectOutputClaims& claims);

} // namespace bh
