/*
 * Finds development projects and their build outputs and turns them into rows, along with the
 * folders that the same tree walk gathers for other categories. The steps share one context with
 * its caches and registry, the claims and the builders, and must run in order: CreateBuilders
 * before the walk, then DiscoverProjects, PrepareClaims, CollectFolders and AppendDevelopmentRows.
 * Discovery registers claims, preparation settles shared owners, the walk fills the builders and
 * the last step makes the rows. A discovery that fails with a standard exception does not end the
 * analysis, while a stop makes the last two steps return false.
 */
#include "storage/development_analysis.h"

#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"
#include "storage/vscode_recent_workspaces.h"

#include <chrono>
#include <fmt/format.h>

namespace bh {

namespace {

constexpr const char* kLogCategory = "ConsumerStorage";

// Starts counting at construction, so the place of the declaration sets what is measured. The
// steady clock keeps the figures right when the system time is changed meanwhile.
class TPhaseClock {
public:
    int64_t ElapsedMilliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     fStarted)
            .count();
    }

private:
    std::chrono::steady_clock::time_point fStarted = std::chrono::steady_clock::now();
};

TDevelopmentContextOptions ContextOptions(const TDevelopmentAnalysisOptions& options) {
    // The scan's own name rule comes first; without a scan the target must be set, as its rule is
    // used instead. The failed folders below are compared under the same rule.
    const TNameComparison rule = options.Scan ? options.Scan->GetComparison() : options.Target->GetRule();
    return {.Scan = options.Scan,
            .Target = options.Target,
            .ScanErrors = options.ScanErrors,
            .IsCancelled = options.IsCancelled,
            .ReadsAllowed = CanReadScannedVolume(options.Scan, TFailedFolders(options.ScanErrors, rule))};
}

} // namespace

// The context is built from fOptions, since the parameter has been moved from by then, and the
// claims refer to the context. Members are initialised in the order the class declares them, so
// fOptions, fContext and fClaims must stay declared in that order.
TDevelopmentAnalysis::TDevelopmentAnalysis(TDevelopmentAnalysisOptions options)
    : fOptions(std::move(options)), fContext(std::make_unique<TDevelopmentContext>(ContextOptions(fOptions))),
      fClaims(std::make_unique<TProjectOutputClaims>(*fContext)) {}

TDevelopmentAnalysis::~TDevelopmentAnalysis() = default;

// Fills the caller's list and also fBuilders, through which the walk and AppendDevelopmentRows
// later reach the builder of each development kind.
void TDevelopmentAnalysis::CreateBuilders(TConsumerStorageBuilderList& owner) {
    CreateDevelopmentBuilders(owner, fBuilders, fContext->GetRule());
}

void TDevelopmentAnalysis::DiscoverProjects() {
    // Without permission to read the volume no project is discovered and no discovery line is
    // logged; the later steps can still run on the scan tree.
    if (!fContext->GetReadsAllowed())
        return;
    if (fContext->GetTarget().IsWindowsVolume()) {
        TPhaseClock visualStudio;
        try {
            DiscoverVisualStudioProjects(*fContext, *fClaims, fVisualStudio);
        } catch (const std::exception& e) {
            // Kept rather than logged here: AppendDevelopmentRows passes the text to the row's
            // detail suffix and to the failure row, where the user can see it. The Delphi text
            // below goes the same way.
            fVisualStudio.ErrorText = e.what();
        }
        LogDiagnostic(kLogCategory, fmt::format("Visual Studio project discovery completed in {} ms.",
                                                visualStudio.ElapsedMilliseconds()));
        TPhaseClock delphi;
        try {
            DiscoverDelphiProjects(*fContext, *fClaims);
        } catch (const std::exception& e) {
            fDelphiFailureText = e.what();
        }
        LogDiagnostic(kLogCategory, fmt::format("Delphi project discovery completed in {} ms.",
                                                delphi.ElapsedMilliseconds()));
    }
    TPhaseClock vsCode;
    // Declared outside the try so that the count of recent entries can still be read after a
    // failed discovery.
    TVSCodeProjectDiscovery discovery(*fContext, *fClaims, fOptions.StartWorker);
    try {
        discovery.Discover();
    } catch (...) {
        // The VS Code discovery only adds claims; what it registered stays.
        LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
    }
    fRecentWorkspaceCount = discovery.GetRecentEntryCount();
    LogDiagnostic(kLogCategory,
                  fmt::format("VS Code project discovery completed in {} ms; {} recent workspaces.",
                              vsCode.ElapsedMilliseconds(), fRecentWorkspaceCount));
    // The discoveries work on one context, so these counters cover them together and are read
    // after the last one.
    const TDevelopmentCacheCounters& c = fContext->Counters();
    LogDiagnostic(
        kLogCategory,
        fmt::format("Project metadata cache: {} hits, {} misses, {} invalid, {} XML nodes visited; "
                    "registration cache: {} hits; folder cache: {} hits, {} misses; ownership cache: {} "
                    "hits, {} misses.",
                    c.MetadataHits, c.MetadataMisses, c.MetadataInvalid, c.XmlNodesVisited,
                    c.RegistrationHits, c.FolderHits, c.FolderMisses, c.OwnershipHits, c.OwnershipMisses));
}

void TDevelopmentAnalysis::PrepareClaims() {
    TPhaseClock clock;
    // This step reports no stop to its caller; CollectFolders asks again before it starts the
    // walk.
    fContext->GetRegistry().PrepareSharedOutputOwners(fOptions.IsCancelled);
    LogDiagnostic(kLogCategory, fmt::format("Build-artifact claim preparation completed in {} ms.",
                                            clock.ElapsedMilliseconds()));
}

bool TDevelopmentAnalysis::CollectFolders(const TSpecialFolderBuilders& special,
                                          TConsumerStorageBuilder* orphanedDisks) {
    if (fContext->IsCancelled())
        return false;
    TPhaseClock clock;
    // One walk fills the development builders, the special builders and fVirtualMachines, which
    // the steps below depend on.
    if (!CollectSpecialAndDevelopmentFolders(*fContext, fClaims->Lists(), fBuilders, special,
                                             fVirtualMachines))
        return false;
    // Disks are judged only after the whole walk, because a disk file may turn up before its
    // folder is known to belong to a virtual machine.
    for (const TIndexedFile* disk : fVirtualMachines.DiskFiles) {
        if (fContext->IsCancelled())
            return false;
        if (orphanedDisks && !IsInsideVirtualMachineFolder(disk, fVirtualMachines, fContext->GetRule()))
            orphanedDisks->AddFile(disk);
    }
    // Written after the walk, when both counts are final: three configurations in two folders read
    // as 3 .vmx configurations in 2 storage locations.
    if (special.VMwareMachines)
        special.VMwareMachines->Info().Detail =
            FormatCountOf(fVirtualMachines.ConfigurationCount, ".vmx configuration", ".vmx configurations") +
            " in " +
            FormatCountOf(special.VMwareMachines->GetPathCount(), "storage location", "storage locations");
    // Must follow the loop above, whose AddFile calls make up the item count.
    if (orphanedDisks)
        orphanedDisks->Info().Detail =
            FormatCountOf(orphanedDisks->GetInfo().ItemCount, ".vmdk file", ".vmdk files") +
            " outside detected VM folders";
    LogDiagnostic(kLogCategory, fmt::format("Indexed-tree consumer traversal completed in {} ms.",
                                            clock.ElapsedMilliseconds()));
    return true;
}

// Rows gather in a local list and move to the results only when every kind is done, so a stop
// halfway leaves the caller's list untouched.
bool TDevelopmentAnalysis::AppendDevelopmentRows(std::vector<TConsumerStorageInfo>& results) {
    std::vector<TConsumerStorageInfo> rows;
    const TConsumerStorageCancellationCheck& isCancelled = fOptions.IsCancelled;
    // Relies on the development kinds having consecutive ordinals, 27 to 40, so 14 rounds. A kind
    // added outside that range would get no row here.
    for (int k = cskCodexTempArtifacts; k <= cskGodotBuildArtifacts; ++k) {
        const auto kind = static_cast<TConsumerStorageKind>(k);
        TDevelopmentResultOptions options = DevelopmentResultOptionsOf(kind);
        // The suffix has to be set before AddDevelopmentResult, which receives the options when it
        // builds the row.
        if (kind == cskVisualStudioBuildArtifacts)
            options.DetailSuffix =
                VisualStudioDetailSuffix(fVisualStudio.ErrorText, fVisualStudio.LockedProfileCount);
        else if (kind == cskDelphiBuildArtifacts)
            options.DetailSuffix = DelphiDetailSuffix(fDelphiFailureText);
        if (!AddDevelopmentResult(fBuilders.Of(kind), options, fContext->GetRegistry(), isCancelled,
                                  fContext->GetScanRootPath(), rows))
            return false;
        // Called after the regular result, so a failure row that gets added stands directly behind
        // its own kind and before the next one.
        if (kind == cskVisualStudioBuildArtifacts)
            AddVisualStudioFailureRow(fBuilders.Of(kind), fVisualStudio.ErrorText,
                                      fVisualStudio.LockedProfileCount, rows);
        else if (kind == cskDelphiBuildArtifacts)
            AddDelphiFailureRow(fBuilders.Of(kind), fDelphiFailureText, rows);
        if (fContext->IsCancelled())
            return false;
    }
    results.insert(results.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return true;
}

} // namespace bh
