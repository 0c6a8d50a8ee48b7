#pragma once
// Where debuggers keep the symbol files they download: the folders their
// settings and the standard places name. On a Windows volume: the
// temporary folder's SymbolCache, ProgramData\Dbg\sym, DBGHELP_HOMEDIR\sym,
// the Windows Kits debuggers' sym folders, the caches named by
// _NT_SYMBOL_PATH and _NT_ALT_SYMBOL_PATH, and the symbol paths of DebugDiag's
// settings file, for every profile. On a Linux volume: the debuginfod
// client cache.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TAnalysisTarget;
struct TWindowsProfile;

// The local folders a symbol path names, as written: of each ";"-separated
// element split at "*", the folder of "cache*<folder>", of
// "srv*<folder>*<upstream>" and of "symsrv*<library>*<folder>*<upstream>"
// (the keyword in any letter case). A plain folder, "srv" with one folder
// only and an upstream alone name no cache.
std::vector<std::string> ParseSymbolPathFolders(std::string_view symbolPath);

// The symbol paths of DebugDiag's settings text: of each line, the text
// between its first "<Path>" and its first "</Path>" when the opening tag
// comes first, with "&amp;" made "&".
std::vector<std::string> ParseDebugDiagSymbolPaths(std::string_view settingsText);

// Normalises a folder (NormalizeLocalFolderPath) and appends it unless it
// is empty or listed already (exact text).
void AddSymbolCacheCandidate(const std::string& path, const TAnalysisTarget& target,
                             const TWindowsProfile* profile, std::vector<std::string>& list);

// Every candidate folder of the target, in the order above.
std::vector<std::string> CollectSymbolCacheCandidates(const TAnalysisTarget& target);

} // namespace bh
