/*
 * Holds the state that the steps of one analysis share. The constructor fixes the scan, target,
 * users and development part; afterwards the builder list is what grows, and the lookups are
 * const. A path lookup first asks whether the path lies on the scanned drive and then searches the
 * tree. Builders of both the plain and the development kinds land in one owning list, so its order
 * is their creation order. Cancellation shows up as a null from a lookup or as the exception
 * thrown by Check, which RunSource lets through.
 */
#include "storage/consumer_analysis.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_root_folder.h"
#include "storage/consumer_storage_catalogue.h"
#include "storage/development_analysis.h"
#include "storage/scan_lookup.h"

#include <fmt/format.h>
#include <new>

namespace bh {

TConsumerAnalysis::TConsumerAnalysis(TIndexedRootFolder* scan, TAnalysisTargetPtr target,
                                     TConsumerStorageCancellationCheck isCancelled)
    : fScan(scan), fTarget(std::move(target)), fIsCancelled(std::move(isCancelled)) {
    fRootPath = fScan->GetFullPath();
    // This has to come before the development part and the users are made, because both are given
    // the target.
    if (!fTarget)
        fTarget = TAnalysisTarget::Create(*fScan);
    fDevelopment = std::make_unique<TDevelopmentAnalysis>(
        TDevelopmentAnalysisOptions{.Scan = fScan,
                                    .Target = fTarget,
                                    .ScanErrors = fScan->GetFailedFolders(),
                                    .IsCancelled = fIsCancelled});
    fUsers = MakeConsumerUsers(fTarget);
    for (const TConsumerUser& user : fUsers)
        if (!user.Downloads.empty())
            fDownloadsFolders.push_back(user.Downloads);
}

TConsumerAnalysis::~TConsumerAnalysis() = default;

void TConsumerAnalysis::CreateDevelopmentBuilders() {
    // The development part appends to the same list, so FindBuilder finds its kinds too.
    fDevelopment->CreateBuilders(fBuilders);
}

void TConsumerAnalysis::Check() const {
    if (IsCancelled())
        throw TConsumerAnalysisCancelled{};
}

TConsumerStorageBuilder& TConsumerAnalysis::AddBuilder(TConsumerStorageBuilderPtr builder) {
    fBuilders.push_back(std::move(builder));
    // The reference is to the builder itself, not to its slot in the vector, so it stays valid
    // when the list grows.
    return *fBuilders.back();
}

TConsumerStorageBuilder& TConsumerAnalysis::CreateBuilder(TConsumerStorageKind kind) {
    return AddBuilder(CreateConsumerStorageBuilder(kind, GetRule()));
}

TConsumerStorageBuilder* TConsumerAnalysis::FindBuilder(TConsumerStorageKind kind) const {
    for (const auto& builder : fBuilders)
        if (builder->GetKind() == kind)
            return builder.get();
    return nullptr;
}

bool TConsumerAnalysis::IsOnScannedDrive(const std::string& path) const {
    return !path.empty() && fTarget->IsSameDrive(path, fRootPath);
}

TIndexedFolder* TConsumerAnalysis::FindFolder(const std::string& path) const {
    if (!IsOnScannedDrive(path))
        return nullptr;
    return bh::FindFolder(fScan, path, fIsCancelled);
}

TIndexedFile* TConsumerAnalysis::FindScannedFile(const std::string& path) const {
    if (!IsOnScannedDrive(path))
        return nullptr;
    return bh::FindScannedFile(fScan, path, fIsCancelled);
}

TIndexedFolder* TConsumerAnalysis::FindChildFolder(const TIndexedFolder* parent,
                                                   std::string_view name) const {
    if (!parent)
        return nullptr;
    // On a Windows volume "appdata" finds a child named "AppData" even when the scan's own rule is
    // exact.
    const TNameComparison rule = fTarget->IsWindowsVolume() ? TNameComparison::CaseInsensitive : GetRule();
    TIndexedFolder* found = nullptr;
    for (TIndexedFolder* child : parent->GetFolders())
        if (SameNames(child->GetName(), name, rule)) {
            // The exact spelling wins over one that differs in case.
            if (child->GetName() == name)
                return child;
            // The first match that differs in case is kept as a fallback while the loop goes on
            // looking for the exact spelling.
            if (!found)
                found = child;
        }
    return found;
}

std::string TConsumerAnalysis::JoinLocation(const std::string& base, std::string_view relative) const {
    return fTarget->JoinLocation(base, relative);
}

void TConsumerAnalysis::RunSource(std::string_view name, const std::function<void()>& source) const {
    try {
        source();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler must stand first; below the
        // general one it would never be reached and exhausted memory would be logged as a skipped
        // source.
        throw;
    } catch (const std::exception&) {
        LogDiagnostic("ConsumerStorage",
                      fmt::format("Source skipped after an error: Source=\"{}\"; Error=\"{}\"", name,
                                  DescribeException(std::current_exception())));
    }
}

} // namespace bh
