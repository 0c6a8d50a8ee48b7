#pragma once
// The caches of the reclaimable catalogue that have no fixed place: the Go
// build and module caches, the Conda package caches, the Scoop download
// cache and the reclaimable space of the Docker engine. On a Linux volume
// the tools themselves are asked (go env, conda info, docker system df) when
// we are not root; their runs start together when the resolver is made and
// are taken in catalogue order. The environment and the tools' standard
// places are the fallbacks. A Windows volume runs no tool: its profiles'
// environments and each tool's default place inside the volume are read.
//
// Every text below is a detail of the category log.

#include "apps/reclaimable_data_builder.h"
#include "apps/reclaimable_data_types.h"
#include "apps/tool_caches_run.h"

#include <string>
#include <vector>

namespace bh {

class TAnalysisTarget;
class TIndexedRootFolder;

// "Not asked while running with administrator rights."
extern const char* const kToolNotAskedAsRootDetail;

struct TToolCacheState {
    std::vector<std::string> GoCacheFolders;
    std::vector<std::string> GoModCacheFolders;
    bool GoBuildAvailable = false;
    bool GoModuleAvailable = false;
    std::string GoBuildDetail = "Go build cache path was not resolved.";
    std::string GoModuleDetail = "Go module cache path was not resolved.";

    std::vector<std::string> CondaFolders; // normalised
    std::string CondaDetail;

    std::vector<std::string> ScoopCacheFolders;
    std::string ScoopDetail;

    std::string DockerDataPath; // the data disk (or data folder) the engine's amounts are put on
    bool DockerAvailable = false;
    std::string DockerDetail = "Docker Desktop storage was not queried.";
};

class TToolCacheResolver {
public:
    // Finds the tools and starts the runs a Linux volume asks for. Raises
    // EOSError when a run's private output folder cannot be made.
    TToolCacheResolver(TIndexedRootFolder* scan, const TAnalysisTarget& target);
    ~TToolCacheResolver();
    TToolCacheResolver(const TToolCacheResolver&) = delete;
    TToolCacheResolver& operator=(const TToolCacheResolver&) = delete;

    const TToolCacheState& GetState() const { return fState; }

    // Each fills its part of the state once.
    void ResolveGoCachePaths(const TReclaimableDataCancellationCheck& isCancelled);
    void ResolveCondaPackageFolders(const TReclaimableDataCancellationCheck& isCancelled);
    void ResolveScoopCachePath();
    // Adds the engine's reclaimable amounts to the three Docker rows, each
    // under the data disk's path with a file count of 1.
    void QueryDockerStorage(TReclaimableDataBuilder& images, TReclaimableDataBuilder& containers,
                            TReclaimableDataBuilder& buildCache,
                            const TReclaimableDataCancellationCheck& isCancelled);

private:
    void StartLinuxRuns();
    void FindDockerData();
    void ResolveGoOnWindows();
    void ResolveCondaOnWindows();

    TIndexedRootFolder* fScan;
    const TAnalysisTarget& fTarget;
    bool fMayRunTools;
    TToolCacheState fState;

    std::string fGoTool;
    TToolRunPtr fGoRun;
    std::vector<std::string> fCondaFromEnvironment;
    std::string fCondaTool;
    TToolRunPtr fCondaRun;
    std::string fDockerSocket;
    std::string fDockerClient;
    TToolRunPtr fDockerRun;
};

} // namespace bh
