/*
 * Loads project files in parallel and hands the results to the analysis context from the calling
 * thread. The candidates are collected into one vector, workers claim its slots through a shared
 * atomic counter, and each writes only to the slots it claimed. The vector must therefore keep its
 * size until JoinAll returns, and the merge into the context must come after it.
 */
#include "storage/project_metadata_preparation.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/thread_pool.h"
#include "scan/indexed_file.h"
#include "storage/collected_paths.h"
#include "storage/development_context.h"
#include "storage/project_markers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fmt/format.h>

namespace bh {

namespace {

// Compares exactly, so the caller has to lower-case the extension first.
bool IsPreparedExtension(std::string_view ext) {
    for (std::string_view known :
         {".csproj", ".vbproj", ".fsproj", ".vcxproj", ".slnx", ".dproj", ".groupproj"})
        if (ext == known)
            return true;
    return false;
}

int64_t ElapsedMilliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

} // namespace

// With 20 candidates, 12 processors give 6 workers and 32 give 8; a single processor gives 0 by
// the division and is raised to 1. With 3 candidates there are never more than 3 workers, and with
// none the result is 0, which PrepareProjectMetadata takes as nothing to do.
int ProjectMetadataWorkerCount(int candidates, int logicalProcessors) {
    return std::min(candidates, std::max(1, std::min(logicalProcessors / 2, 8)));
}

std::vector<TPreparedProjectXmlMetadata>
CollectProjectMetadataCandidates(const std::vector<TVSCodeWorkspaceInspection>& inspections,
                                 const TDevelopmentContext& context) {
    std::vector<TPreparedProjectXmlMetadata> candidates;
    TPathList taken(context.GetRule());
    for (const TVSCodeWorkspaceInspection& inspection : inspections)
        for (const TVSCodeContainerCandidate& container : inspection.ContainerCandidates) {
            if (!container.FileEntry)
                continue;
            std::string path = container.FileEntry->GetFullPath();
            // Add comes last because it records the path: only a file that passed the other tests
            // is marked as taken, and a second container naming it is then refused.
            if (!IsPreparedExtension(LowerCaseAscii(FileNameExtension(container.FileEntry->GetName()))) ||
                context.HasCachedProjectMetadata(path) || !taken.Add(path))
                continue;
            TPreparedProjectXmlMetadata prepared;
            prepared.Path = std::move(path);
            prepared.FileEntry = const_cast<TIndexedFile*>(container.FileEntry);
            candidates.push_back(std::move(prepared));
        }
    return candidates;
}

void PrepareProjectMetadata(const std::vector<TVSCodeWorkspaceInspection>& inspections,
                            TDevelopmentContext& context, const TWorkerStarter& starter) {
    std::vector<TPreparedProjectXmlMetadata> prepared =
        CollectProjectMetadataCandidates(inspections, context);
    const int candidates = static_cast<int>(prepared.size());
    const int workers = ProjectMetadataWorkerCount(candidates, GetLogicalProcessorCount());
    if (workers <= 0)
        return;
    const auto started = std::chrono::steady_clock::now();
    const TProjectMetadataLoader& loader = context.GetLoader();
    // Starts at -1 because workers increment before they read, so the first one gets slot 0. With
    // 3 candidates and 2 workers, slots 0 to 2 are loaded and the values 3 and 4 end the two
    // loops.
    std::atomic<int32_t> nextIndex{-1};
    auto work = [&] {
        for (;;) {
            const int32_t index = ++nextIndex;
            if (index >= candidates || context.IsCancelled())
                return;
            TPreparedProjectXmlMetadata& item = prepared[static_cast<size_t>(index)];
            try {
                loader.Load(item.Path, item.FileEntry, item.Metadata, item.NodeVisitCount);
            } catch (const std::exception& e) {
                // Load creates the metadata object before it reads, so a half-filled one may be
                // left here. Clearing it makes the merge below skip this file, and the worker goes
                // on to the next slot.
                item.Metadata.reset();
                item.NodeVisitCount = 0;
                LogDiagnostic("ConsumerStorage",
                              fmt::format("VS Code project metadata preparation failed for "
                                          "\"{}\": {}: {}",
                                          item.Path, ExceptionClassName(e), e.what()));
            }
        }
    };
    TWorkerThreads threads(starter);
    for (int i = 0; i < workers; ++i) {
        try {
            threads.Start(work);
        } catch (const std::exception& e) {
            LogDiagnostic(
                "ConsumerStorage",
                fmt::format("VS Code metadata worker could not be started; continuing with {} worker(s): "
                            "{}: {}",
                            threads.StartedCount(), ExceptionClassName(e), e.what()));
            // The workers already running drain the shared counter, so no slot is tied to the one
            // that failed to start. If none started, every slot stays without metadata and nothing
            // is merged.
            break;
        }
    }
    threads.JoinAll();
    // A load cut short by cancellation looks like an invalid project, so the results are dropped
    // rather than cached.
    if (context.IsCancelled())
        return;
    int preparedCount = 0, valid = 0, invalid = 0;
    for (TPreparedProjectXmlMetadata& item : prepared) {
        // Null means that the load raised or never ran. A file that was merely unreadable or
        // malformed has an object and is cached as invalid.
        if (!item.Metadata)
            continue;
        ++preparedCount;
        (item.Metadata->Valid ? valid : invalid) += 1;
        context.AddPreparedProjectMetadata(item.Path, std::move(item.Metadata), item.NodeVisitCount);
    }
    LogDiagnostic(
        "ConsumerStorage",
        fmt::format("VS Code project metadata preparation completed in {} ms; {} candidates, {} prepared, "
                    "{} valid, {} invalid, {} workers.",
                    ElapsedMilliseconds(started), candidates, preparedCount, valid, invalid,
                    threads.StartedCount()));
}

} // namespace bh
