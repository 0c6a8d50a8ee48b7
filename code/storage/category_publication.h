#pragma once
// Which rows are worth showing: each kind's publication rule (almost always
// a minimum of allocated bytes, "at least" comparisons), the quick rows
// published before the tree walk, and the category line of the diagnostic
// log that explains why a category did or did not appear.

#include "storage/consumer_storage_builder.h"
#include "storage/consumer_storage_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

constexpr int64_t kThreshold25MiB = 26214400;
constexpr int64_t kThreshold100MiB = 104857600;
constexpr int64_t kThreshold250MiB = 262144000;
constexpr int64_t kThreshold500MiB = 524288000;
constexpr int64_t kThreshold1GiB = 1073741824;

bool MeetsCategoryThreshold(const TConsumerStorageBuilder& builder);
// One of the builders with index 0 to `high` passes; false for a negative `high`.
bool AnyMeetsCategoryThreshold(const TConsumerStorageBuilderList& builders, int high);

// "published", "below threshold" (an amount or a path) or "not found".
std::string FormatCategoryStatus(int64_t amount, int32_t pathCount, bool published);

// The category line under "ConsumerStorageCategory"; `rootPath` is the full
// path of the scan root. The threshold is only reported.
void LogConsumerCategory(const TConsumerStorageBuilder& builder, int64_t thresholdBytes,
                         const std::string& note, const std::string& rootPath);

// The kinds whose category line the result assembly writes, with their
// reported threshold and note; null for the others.
struct TConsumerCategoryLogEntry {
    TConsumerStorageKind Kind;
    int64_t ThresholdBytes;
    const char* Note;
};
const TConsumerCategoryLogEntry* FindConsumerCategoryLogEntry(TConsumerStorageKind kind);
// The line of the merged Unity, Unreal and Godot development row.
extern const TConsumerCategoryLogEntry kGameEngineCategoryLogEntry;

// The builders that pass, in list order, without Lightroom, DaVinci, Outlook
// and the development kinds.
std::vector<TConsumerStorageInfo> CollectQuickRows(const TConsumerStorageBuilderList& builders);

} // namespace bh
