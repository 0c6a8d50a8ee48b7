#pragma once
// The build-output folders that recently used projects declare, put on the
// claim lists of their rows before the tree walk: Visual Studio and Delphi
// projects, solutions and project groups named by the recent-project lists
// or found in VS Code workspaces, and the Node, Python, Java and CMake output
// folders the workspace inspection found. A folder is accepted only when it
// is a completely scanned, usable folder of the scan inside its project's
// repository (or base folder), holds no project files and is not and holds no
// protected folder; its owners go into the output registry.

#include "storage/collected_paths.h"
#include "storage/path_keys.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace bh {

class TDevelopmentContext;
class TIndexedFile;
class TIndexedFolder;

enum TArtifactProjectProvider : uint8_t { appVisualStudio, appDelphi };

// Whether an artifact folder may hold project files of its own (a generic
// name such as "build" may belong to a project).
enum class TArtifactMetadataRule : uint8_t { Any, RequireNone };

// The claim lists: full paths as the scan tree spells them, sorted, each once.
struct TProjectOutputLists {
    explicit TProjectOutputLists(TNameComparison rule)
        : VisualStudio(rule), Delphi(rule), Node(rule), Python(rule), Java(rule), CMake(rule) {}

    TSortedPathSet VisualStudio;
    TSortedPathSet Delphi;
    TSortedPathSet Node;
    TSortedPathSet Python;
    TSortedPathSet Java;
    TSortedPathSet CMake;
};

class TProjectOutputClaims {
public:
    explicit TProjectOutputClaims(TDevelopmentContext& context);

    TProjectOutputLists& Lists() { return fLists; }
    const TProjectOutputLists& Lists() const { return fLists; }
    TSortedPathSet& ListOf(TArtifactProjectProvider provider) {
        return provider == appVisualStudio ? fLists.VisualStudio : fLists.Delphi;
    }

    // A recent project, solution or group file (a tree path): registers the
    // outputs of every project it stands for. `knownFolder` and `knownFile`,
    // when given, are its folder's and its own scan entries.
    void RegisterRecentProjectFile(const std::string& path, TSortedPathSet& list,
                                   TArtifactProjectProvider provider, const TIndexedFolder* knownFolder,
                                   const TIndexedFile* knownFile);

    // One project file (a tree path): its fixed output folders and those its
    // output properties declare for the usual configurations and platforms.
    // Every distinct (provider, project, base folder, group) is evaluated once.
    bool RegisterProjectOutputs(const std::string& projectPath, const std::string& baseDir,
                                TSortedPathSet& list, TArtifactProjectProvider provider,
                                const std::string& groupKey, const std::string& groupName, int priority,
                                const TIndexedFolder* knownFolder, const TIndexedFile* knownFile);

    void AddOutputCandidate(TSortedPathSet& list, const std::string& candidate, const std::string& ownerRoot,
                            const std::string& ownerKey, const std::string& groupKey,
                            const std::string& groupName, int priority);

    // An output folder of a VS Code project, owned by `ownerKey`.
    bool AddArtifactFolderCandidate(TSortedPathSet& list, const TIndexedFolder* folder,
                                    const std::string& projectRoot, const std::string& ownerKey,
                                    TArtifactMetadataRule rule);

private:
    void RegisterGroupFile(const std::string& fullPath, const std::string& dir, const std::string& ext,
                           TSortedPathSet& list, TArtifactProjectProvider provider,
                           const TIndexedFile* fileEntry);
    bool EvaluateProjectOutputs(const std::string& path, const std::string& dir, const std::string& baseDir,
                                TSortedPathSet& list, TArtifactProjectProvider provider,
                                const std::string& groupKey, const std::string& groupName, int priority,
                                const TIndexedFolder* knownFolder, const TIndexedFile* knownFile);

    TDevelopmentContext& fContext;
    TProjectOutputLists fLists;
    std::unordered_map<std::string, std::string, TPathHash, TPathEqual> fCandidates; // path -> accepted or ""
    std::unordered_map<std::string, bool, TPathHash, TPathEqual> fRegistrations;
};

} // namespace bh
