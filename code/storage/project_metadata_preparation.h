#pragma once
// The MSBuild, Delphi and XML solution files that the VS Code workspace
// inspections found, loaded ahead on a few worker threads into the
// analysis' project-metadata cache, so that the later claim steps find them
// there. The cache is touched only after every worker has been joined, and
// not at all when the analysis is cancelled meanwhile.

#include "storage/project_xml_metadata.h"
#include "storage/vscode_workspace_inspection.h"
#include "storage/worker_threads.h"

#include <vector>

namespace bh {

class TDevelopmentContext;

// min(candidates, max(1, min(logical processors / 2, 8))).
int ProjectMetadataWorkerCount(int candidates, int logicalProcessors);

// The project files to load: ".csproj", ".vbproj", ".fsproj", ".vcxproj",
// ".slnx", ".dproj" and ".groupproj" container candidates in root order, each
// once, and none the cache holds already.
std::vector<TPreparedProjectXmlMetadata>
CollectProjectMetadataCandidates(const std::vector<TVSCodeWorkspaceInspection>& inspections,
                                 const TDevelopmentContext& context);

// Loads the candidates on worker threads and adds what they loaded to the
// context's cache. A worker that cannot be started is logged and the others
// take its share.
void PrepareProjectMetadata(const std::vector<TVSCodeWorkspaceInspection>& inspections,
                            TDevelopmentContext& context, const TWorkerStarter& starter = {});

} // namespace bh
