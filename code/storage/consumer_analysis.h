#pragma once
// The working state of one consumer storage analysis, shared by its steps:
// the scan and the volume it lies on, the users whose data is looked for,
// the owning list of the rows' builders, the development part (with the
// scan's failed folders and whether files of the volume may be read), and
// the cancellation check. One call of the analysis makes one state on its
// own thread and frees it however the call ends.

#include "storage/analysis_target.h"
#include "storage/consumer_storage_builder.h"
#include "storage/consumer_storage_types.h"
#include "storage/consumer_users.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TDevelopmentAnalysis;
class TIndexedFile;
class TIndexedFolder;
class TIndexedRootFolder;

// Thrown by a check that finds the analysis cancelled; the analysis catches
// it at its top and returns no rows. Not derived from std::exception, so
// that no handler of a source's errors takes it.
struct TConsumerAnalysisCancelled {};

class TConsumerAnalysis {
public:
    // A null target is made from the scan. The check is asked by the
    // development part's worker threads too.
    TConsumerAnalysis(TIndexedRootFolder* scan, TAnalysisTargetPtr target,
                      TConsumerStorageCancellationCheck isCancelled);
    ~TConsumerAnalysis();
    TConsumerAnalysis(const TConsumerAnalysis&) = delete;
    TConsumerAnalysis& operator=(const TConsumerAnalysis&) = delete;

    TIndexedRootFolder* GetScan() const { return fScan; }
    const TAnalysisTarget& GetTarget() const { return *fTarget; }
    const TAnalysisTargetPtr& GetTargetPtr() const { return fTarget; }
    TNameComparison GetRule() const { return fTarget->GetRule(); }
    // The full path of the scan root.
    const std::string& GetRootPath() const { return fRootPath; }
    const std::vector<TConsumerUser>& GetUsers() const { return fUsers; }
    // Every user's Downloads folder that is known.
    const std::vector<std::string>& GetDownloadsFolders() const { return fDownloadsFolders; }

    const TConsumerStorageCancellationCheck& GetCancellationCheck() const { return fIsCancelled; }
    // Asks the check.
    bool IsCancelled() const { return fIsCancelled && fIsCancelled(); }
    // Throws TConsumerAnalysisCancelled when the check asks to stop.
    void Check() const;

    // Appends a builder to the owning list.
    TConsumerStorageBuilder& AddBuilder(TConsumerStorageBuilderPtr builder);
    // A builder of the kind with the catalogue's texts under the scan's rule.
    TConsumerStorageBuilder& CreateBuilder(TConsumerStorageKind kind);
    // The first builder of the kind, or null.
    TConsumerStorageBuilder* FindBuilder(TConsumerStorageKind kind) const;
    const TConsumerStorageBuilderList& GetBuilders() const { return fBuilders; }
    // The development rows' part: its builders, the project discoveries, the
    // walk of the tree and the rows; it holds the scan's failed folders and
    // whether files of the volume may be read.
    TDevelopmentAnalysis& GetDevelopment() const { return *fDevelopment; }
    // Appends the builders of the development kinds to the owning list.
    void CreateDevelopmentBuilders();

    bool IsOnScannedDrive(const std::string& path) const;
    // The scanned folder or file at a path on the scanned drive; null when
    // not scanned. Cancellation gives null too.
    TIndexedFolder* FindFolder(const std::string& path) const;
    TIndexedFile* FindScannedFile(const std::string& path) const;
    // A child folder by name: under the scan's rule, and on a Windows volume
    // without regard to case as Windows finds it. Null for a null parent.
    TIndexedFolder* FindChildFolder(const TIndexedFolder* parent, std::string_view name) const;
    // A base folder and a relative location below it (see TAnalysisTarget).
    std::string JoinLocation(const std::string& base, std::string_view relative) const;

    // Runs one source of rows. An error in it (a malformed value, a path
    // that cannot be joined) skips the rest of that source with one line
    // under "ConsumerStorage"; cancellation and exhausted memory go on up.
    void RunSource(std::string_view name, const std::function<void()>& source) const;

private:
    TIndexedRootFolder* fScan;
    TAnalysisTargetPtr fTarget;
    TConsumerStorageCancellationCheck fIsCancelled;
    std::string fRootPath;
    std::vector<TConsumerUser> fUsers;
    std::vector<std::string> fDownloadsFolders;
    TConsumerStorageBuilderList fBuilders;
    std::unique_ptr<TDevelopmentAnalysis> fDevelopment;
};

} // namespace bh
