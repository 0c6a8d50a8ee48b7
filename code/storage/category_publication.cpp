/*
 * Decides which storage rows are large enough to show and reports that decision.
 * MeetsCategoryThreshold holds the rule for each kind; the quick rows, the test over several
 * builders and the log line all ask it, so a changed rule reaches them together. The table of log
 * entries supplies byte values and notes for the log text and has no part in the decision.
 * LogConsumerCategory turns the outcome into a status word through FormatCategoryStatus.
 */
#include "storage/category_publication.h"

#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"

#include <fmt/format.h>

namespace bh {

namespace {

// The byte values repeat those in MeetsCategoryThreshold. A change there has to be made here too,
// or the log names another threshold than the one applied. Zero goes with the rule that an amount
// or a path is enough.
const TConsumerCategoryLogEntry kLogEntries[] = {
    {cskWslDistributions, kThreshold1GiB,
     "Registered WSL distribution disks checked; Docker Desktop excluded."},
    {cskClaudeRuntimeStorage, 0, "Claude application-managed VM bundles and local runtimes checked."},
    {cskPostmanStorage, kThreshold100MiB, "Postman persistent local-data folders checked; cache excluded."},
    {cskNpmGlobalPackages, kThreshold25MiB, "Current-user npm prefix checked; npm download cache excluded."},
    {cskPythonUserPackages, kThreshold25MiB, "Current-user Python package root checked; pip cache excluded."},
    {cskAntigravityOldLogs, kThreshold25MiB, "Antigravity log runs inactive for at least 30 days checked."},
    {cskQoderLocalIndex, kThreshold25MiB, "Qoder shared-client index checked; generated cache excluded."},
    {cskWindowsUpdateDownloadCache, kThreshold25MiB, "Only SoftwareDistribution\\Download was checked."},
    {cskTelegramStorage, kThreshold100MiB, "Telegram managed media and temporary-storage folders checked."},
    {cskFirefoxSiteData, kThreshold500MiB, "Firefox persistent per-profile site-data folders checked."},
};

// A path with zero bytes is enough, so a row can pass although nothing was measured in it.
bool AmountOrPath(const TConsumerStorageBuilder& builder) {
    return builder.GetInfo().Amount > 0 || builder.GetPathCount() > 0;
}

} // namespace

// Kept out of kLogEntries, so FindConsumerCategoryLogEntry does not return it. The extern
// declaration in the header gives this constant external linkage.
const TConsumerCategoryLogEntry kGameEngineCategoryLogEntry = {
    cskUnityBuildArtifacts, 0, "Qualifying project markers checked in the indexed tree."};

bool MeetsCategoryThreshold(const TConsumerStorageBuilder& builder) {
    const int64_t amount = builder.GetInfo().Amount;
    const TConsumerStorageKind kind = builder.GetKind();
    // Settled before the switch, so a development kind needs no case below and would not reach
    // one.
    if (IsDevelopmentKind(kind) || kind == cskClaudeRuntimeStorage)
        return AmountOrPath(builder);
    switch (kind) {
    case cskDownloads:
        // Many small files count as well: 500 items pass with hardly any bytes, while 499 items
        // need 524288000 bytes.
        return amount >= kThreshold500MiB || builder.GetInfo().ItemCount >= 500;
    case cskAppleDeviceBackups:
    case cskSamsungBackups:
    case cskWhatsAppStorage:
    case cskTelegramStorage:
    case cskSpotifyConfiguredStorage:
    case cskDropboxCache:
    case cskPostmanStorage:
        // Exactly 104857600 bytes pass, and one byte less does not.
        return amount >= kThreshold100MiB;
    case cskAdobeMediaCache:
    case cskLightroomPreviews:
    case cskDaVinciCache:
    case cskCapCutStorage:
    case cskClipchampStorage:
    case cskVuriridavOavedScans:
        return amount >= kThreshold250MiB;
    case cskGameRecordings:
    case cskFirefoxSiteData:
    case cskChromeSiteData:
    case cskEdgeSiteData:
    case cskSpotifyOfflineStorage:
    case cskDelugeStorage:
    case cskStremioCache:
    case cskQBitTorrentStorage:
    case cskUTorrentWebStorage:
    case cskUTorrentClassicStorage:
        return amount >= kThreshold500MiB;
    case cskOneDriveFiles:
    case cskOutlookData:
    case cskDellRecovery:
    case cskCloudStorage:
    case cskVMwareMachines:
    case cskPossibleOrphanedVMwareDisks:
    case cskWslDistributions:
        return amount >= kThreshold1GiB;
    case cskKiroSessions:
    case cskKiroOldLogs:
    case cskNpmGlobalPackages:
    case cskPythonUserPackages:
    case cskAntigravityOldLogs:
    case cskQoderLocalIndex:
    case cskWindowsUpdateDownloadCache:
        return amount >= kThreshold25MiB;
    default: // the IIS rows publish themselves; anything else never
        return false;
    }
}

bool AnyMeetsCategoryThreshold(const TConsumerStorageBuilderList& builders, int high) {
    // A `high` past the end is cut to the list, and empty slots are skipped.
    for (int i = 0; i <= high && i < static_cast<int>(builders.size()); ++i)
        if (builders[i] && MeetsCategoryThreshold(*builders[i]))
            return true;
    return false;
}

// The published flag is tested first, so amount and path count matter only for rows that did not
// pass: a Postman row of 10 MiB is "below threshold", and one with neither bytes nor paths is "not
// found".
std::string FormatCategoryStatus(int64_t amount, int32_t pathCount, bool published) {
    if (published)
        return "published";
    if (amount > 0 || pathCount > 0)
        return "below threshold";
    return "not found";
}

void LogConsumerCategory(const TConsumerStorageBuilder& builder, int64_t thresholdBytes,
                         const std::string& note, const std::string& rootPath) {
    const TConsumerStorageInfo& info = builder.GetInfo();
    const bool published = MeetsCategoryThreshold(builder);
    // The arguments must stay in the order of the placeholders, or values appear under the wrong
    // labels. The amount is written twice, formatted and as plain bytes.
    LogDiagnostic("ConsumerStorageCategory",
                  fmt::format("Category=\"{}\"; Status=\"{}\"; Amount={}; Bytes={}; Paths={}; Items={}; "
                              "ThresholdBytes={}; Root=\"{}\"; Detail=\"{}\"",
                              info.Caption,
                              FormatCategoryStatus(info.Amount, builder.GetPathCount(), published),
                              FormatByteSize(info.Amount, false), info.Amount, builder.GetPathCount(),
                              info.ItemCount, thresholdBytes, rootPath, note));
}

// The pointer refers to the static table, so it stays valid and is not the caller's to free.
const TConsumerCategoryLogEntry* FindConsumerCategoryLogEntry(TConsumerStorageKind kind) {
    for (const auto& entry : kLogEntries)
        if (entry.Kind == kind)
            return &entry;
    return nullptr;
}

std::vector<TConsumerStorageInfo> CollectQuickRows(const TConsumerStorageBuilderList& builders) {
    std::vector<TConsumerStorageInfo> rows;
    for (const auto& builder : builders) {
        if (!builder)
            continue;
        const TConsumerStorageKind kind = builder->GetKind();
        // Tested before the threshold, so these kinds stay out of the quick rows however large
        // their amount is.
        if (kind == cskLightroomPreviews || kind == cskDaVinciCache || kind == cskOutlookData ||
            IsDevelopmentKind(kind))
            continue;
        if (MeetsCategoryThreshold(*builder))
            rows.push_back(builder->ToInfo());
    }
    return rows;
}

} // namespace bh
