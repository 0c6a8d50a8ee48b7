#pragma once
// The builder with which every producer of the storage analysis assembles a
// row from folders and files of the scan tree: the counted paths with their
// amounts, item counts and activities, the paths a review must leave out, and
// the captions of the sub-rows. Paths compare under the scan root's name
// rule. A path holding a line break is never taken (see HasLineBreak); the
// builder counts such paths and logs their number once, when it goes.

#include "platform/text.h"
#include "storage/consumer_storage_types.h"
#include "storage/counted_paths.h"
#include "storage/path_keys.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedFolder;

// What AddPathAmount does with a path that overlaps a counted one.
enum class TPathOverlaps : uint8_t {
    // A path inside a counted one adds nothing; one that contains counted
    // paths replaces them.
    Collapse,
    // Only the same path again adds nothing; nested paths are counted each.
    CountEach,
};

class TConsumerStorageBuilder {
public:
    TConsumerStorageBuilder(TConsumerStorageKind kind, std::string caption, std::string detail,
                            std::string helpTitle, std::string helpText,
                            TNameComparison rule = TNameComparison::Exact);
    ~TConsumerStorageBuilder();
    TConsumerStorageBuilder(const TConsumerStorageBuilder&) = delete;
    TConsumerStorageBuilder& operator=(const TConsumerStorageBuilder&) = delete;

    TConsumerStorageKind GetKind() const { return fInfo.Kind; }
    TNameComparison GetRule() const { return fPaths.GetRule(); }
    // The row being built. Amount, ItemCount and PrimaryPath follow the
    // counted paths; producers may set Detail, DownloadReviewFiles,
    // DownloadReviewBuckets and Breakdowns directly.
    const TConsumerStorageInfo& GetInfo() const { return fInfo; }
    TConsumerStorageInfo& Info() { return fInfo; }
    int32_t GetPathCount() const { return static_cast<int32_t>(fPaths.Size()); }
    // Paths refused because they hold a line break.
    int32_t GetRefusedPathCount() const { return fRefusedPathCount; }
    // The amount, items and activity counted for a path; null when the path
    // is not counted itself.
    const TCountedPaths::TEntry* FindPath(std::string_view path) const;

    void AddPathAmount(const std::string& path, int64_t amount, int64_t itemCount, int64_t activity,
                       TPathOverlaps overlaps);
    // A folder with its subtree totals, collapsing overlaps; nothing for null.
    void AddFolder(const TIndexedFolder* folder);
    // A file with its allocated size as one item, collapsing overlaps; nothing for null.
    void AddFile(const TIndexedFile* file);
    void AddExcludedPath(const std::string& path);
    // The caption of a path's sub-row; it may name a path never counted.
    void SetPathCaption(const std::string& path, const std::string& caption);

    // The finished row; the builder stays usable.
    TConsumerStorageInfo ToInfo() const;
    // The finished row for the last time: the review files move into it
    // rather than being copied, and the builder keeps none.
    TConsumerStorageInfo TakeInfo();

private:
    bool Refuse(const std::string& path);

    TConsumerStorageInfo fInfo;
    TCountedPaths fPaths;
    std::set<std::string, TPathTreeOrder> fExcludedPaths;
    std::unordered_map<std::string, std::string, TPathHash, TPathEqual> fPathCaptions;
    int32_t fRefusedPathCount = 0;
};

using TConsumerStorageBuilderPtr = std::unique_ptr<TConsumerStorageBuilder>;
// The owning list of an analysis' builders, in creation order.
using TConsumerStorageBuilderList = std::vector<TConsumerStorageBuilderPtr>;

} // namespace bh
