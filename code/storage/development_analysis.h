#pragma once
// The development part of one storage analysis, in the calls the analysis
// driver makes in its order of phases: the builders of the fourteen
// development kinds, the project discoveries (Visual Studio and Delphi
// recent projects inside a Windows volume, VS Code recent workspaces on
// every volume), the claim preparation, the one walk of the scan tree (which
// also fills the Lightroom, DaVinci, Outlook and VMware rows), and the
// development rows. Each call writes its own "ConsumerStorage" log lines.
// Everything it holds lives until the object goes; the builders belong to
// the driver's builder list.

#include "storage/consumer_storage_builder.h"
#include "storage/consumer_storage_types.h"
#include "storage/development_context.h"
#include "storage/development_rows.h"
#include "storage/development_traversal.h"
#include "storage/ide_recent_projects.h"
#include "storage/project_output_claims.h"
#include "storage/worker_threads.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bh {

struct TDevelopmentAnalysisOptions {
    TIndexedRootFolder* Scan = nullptr;
    TAnalysisTargetPtr Target{};
    // The scan's failed folders, taken once when the analysis starts.
    std::vector<TScanError> ScanErrors{};
    // Asked from the analysis thread and from the discovery's worker threads
    // at the same time: it must be safe to call from any thread.
    TConsumerStorageCancellationCheck IsCancelled{};
    // How worker threads are started (tests make it fail); empty: std::jthread.
    TWorkerStarter StartWorker{};
};

class TDevelopmentAnalysis {
public:
    explicit TDevelopmentAnalysis(TDevelopmentAnalysisOptions options);
    ~TDevelopmentAnalysis();
    TDevelopmentAnalysis(const TDevelopmentAnalysis&) = delete;
    TDevelopmentAnalysis& operator=(const TDevelopmentAnalysis&) = delete;

    // Whether files of the scanned volume may be read (CanReadScannedVolume),
    // decided once when the object is made.
    bool GetReadsAllowed() const { return fContext->GetReadsAllowed(); }

    // The five builders of each development kind, appended to `owner` in
    // kind order (where the creation order puts them: between the Dropbox
    // and the Apple device backup builders).
    void CreateBuilders(TConsumerStorageBuilderList& owner);
    const TDevelopmentBuilders& GetBuilders() const { return fBuilders; }

    // The project discoveries, only when reads are allowed; the Visual Studio
    // and Delphi ones only inside a Windows volume. Logs each one's time and
    // then the cache counters. Never raises.
    void DiscoverProjects();
    // After the discoveries: shared owners of outputs. Logs its time.
    void PrepareClaims();
    // The walk, then the orphaned virtual disks (into `orphanedDisks`) and the
    // details of the two VMware rows. Logs the walk's time. False when the
    // check asked to stop.
    bool CollectFolders(const TSpecialFolderBuilders& special, TConsumerStorageBuilder* orphanedDisks);
    // The development rows of kinds 27 to 40 in kind order, each Visual
    // Studio and Delphi failure row right after its kind's place. False,
    // with `results` as it was, when the check asked to stop.
    bool AppendDevelopmentRows(std::vector<TConsumerStorageInfo>& results);

    // What the steps found, for the driver's log and the tests.
    TDevelopmentContext& Context() { return *fContext; }
    TProjectOutputClaims& Claims() { return *fClaims; }
    const TVirtualMachineFindings& GetVirtualMachines() const { return fVirtualMachines; }
    int32_t GetRecentWorkspaceCount() const { return fRecentWorkspaceCount; }
    const TVisualStudioReadState& GetVisualStudioState() const { return fVisualStudio; }
    const std::string& GetDelphiFailureText() const { return fDelphiFailureText; }

private:
    TDevelopmentAnalysisOptions fOptions;
    std::unique_ptr<TDevelopmentContext> fContext;
    std::unique_ptr<TProjectOutputClaims> fClaims;
    TDevelopmentBuilders fBuilders;
    TVirtualMachineFindings fVirtualMachines;
    int32_t fRecentWorkspaceCount = 0;
    TVisualStudioReadState fVisualStudio;
    std::string fDelphiFailureText;
};

} // namespace bh
