/*
 * Maps the age and path texts of review rows to labels, buckets and items of a scan.
 * CollectFileReviewItems parses the review list, then takes one of two ways: without exclusions it
 * looks the paths up grouped by parent folder, with exclusions it walks down from each listed
 * folder. Both ways add through the same lambda, which keeps an item from being listed twice. The
 * returned items point into the scan and do not own anything.
 */
#include "cleanup/file_review_selection.h"

#include "platform/file_system.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "scan/path_compare.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"
#include "storage/consumer_review_list.h"

#include <charconv>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>

namespace bh {

namespace {

// When trimming leaves nothing the result is "/", so the comparisons below do not meet an empty
// path.
std::string Normalized(const std::string& path) {
    std::string_view trimmed = WithoutTrailingSeparator(path);
    return trimmed.empty() ? std::string("/") : std::string(trimmed);
}

// Paths kept by the tree's rule: exact on Linux trees, folded on Windows volumes.
class TPathSet {
public:
    explicit TPathSet(TNameComparison rule) : fRule(rule) {}
    void Add(const std::string& path) { fPaths.push_back(Normalized(path)); }
    // Searched one by one because equality depends on the rule; the cost grows with the number of
    // paths held.
    bool Contains(const std::string& path) const {
        const std::string normalized = Normalized(path);
        for (const std::string& known : fPaths)
            if (SameNames(known, normalized, fRule))
                return true;
        return false;
    }

private:
    TNameComparison fRule;
    std::vector<std::string> fPaths;
};

} // namespace

std::string ReviewAgeSuffix(int32_t minimumAgeDays) {
    switch (minimumAgeDays) {
    case 30:
        return " older than one month";
    case 90:
        return " older than three months";
    case 180:
        return " older than six months";
    case 365:
        return " older than one year";
    case 730:
        return " older than two years";
    default:
        return "";
    }
}

// The whole text must be the number: "30d", " 30", "+30" and a value beyond 32 bits give the
// fallback, while "-5" is accepted as -5.
int32_t ParseMinimumAgeDays(const std::string& text, int32_t fallback) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && last == end && !text.empty() ? value : fallback;
}

const TDownloadReviewBucket* FindReviewBucket(const std::vector<TDownloadReviewBucket>& buckets,
                                              int32_t minimumAgeDays) {
    // The result points into the caller's vector and lasts only as long as that element stays in
    // place.
    for (const TDownloadReviewBucket& bucket : buckets)
        if (bucket.MinimumAgeDays == minimumAgeDays)
            return &bucket;
    return nullptr;
}

std::vector<TFileReviewItem> CollectFileReviewItems(TIndexedRootFolder* scan, const std::string& reviewList) {
    std::vector<TFileReviewItem> items;
    if (!scan)
        return items;
    std::vector<std::string> paths, excluded;
    std::vector<int64_t> activities;
    ParseConsumerReviewListWithActivity(reviewList, paths, excluded, activities);
    const TNameComparison rule = scan->GetComparison();
    const std::string rootPath = Normalized(scan->GetFullPath());
    // The activities may be fewer than the paths; a path without one counts as 0.
    auto activityOf = [&activities](size_t i) { return i < activities.size() ? activities[i] : 0; };
    // Keyed by the item itself, so two spellings of one path give one item, with the activity of
    // whichever was added first.
    std::unordered_set<const TIndexedFile*> added;
    auto add = [&](TIndexedFile* item, int64_t activity) {
        if (item && added.insert(item).second)
            items.push_back({item, activity});
    };

    if (excluded.empty()) {
        // Grouped under their parents, in the order the parents first appear.
        std::vector<std::string> parents;
        // Grouping lets each parent be looked up once for all its listed children. The keys are
        // exact text, so two spellings of a parent form two groups.
        std::map<std::string, std::vector<size_t>> groups;
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string path = Normalized(paths[i]);
            if (SameNames(path, rootPath, rule)) {
                // The root is taken here because it is not a child of any scanned folder.
                add(scan, activityOf(i));
                continue;
            }
            const std::string parent = Normalized(ExtractFileDir(path));
            if (!groups.count(parent))
                parents.push_back(parent);
            groups[parent].push_back(i);
        }
        for (const std::string& parentPath : parents) {
            // When the scan does not hold the parent, the paths listed below it are dropped.
            TIndexedFolder* parent = FindScanFolderByPath(scan, parentPath);
            if (!parent)
                continue;
            const std::vector<size_t>& group = groups[parentPath];
            // Finds the first listed path of the group that names this child and hands back its
            // activity. Items therefore come in the order of the parent's files, then its folders,
            // not in the order of the list.
            auto activityIn = [&](TIndexedFile* child, int64_t& activity) {
                const std::string childPath = child->GetFullPath();
                for (size_t i : group)
                    if (SameNames(Normalized(paths[i]), childPath, rule)) {
                        activity = activityOf(i);
                        return true;
                    }
                return false;
            };
            int64_t activity = 0;
            for (TIndexedFile* file : parent->GetFiles())
                if (activityIn(file, activity))
                    add(file, activity);
            for (TIndexedFolder* folder : parent->GetFolders())
                if (activityIn(folder, activity))
                    add(folder, activity);
        }
        return items;
    }

    // With root "/s" and "/s/a/b" excluded, the first set holds "/s/a/b" and the second "/s/a/b",
    // "/s/a" and "/s". An exclusion outside the root adds nothing to the second.
    TPathSet excludedSet(rule), holdsExclusion(rule);
    for (const std::string& path : excluded) {
        excludedSet.Add(path);
        // It and its ancestors up to the scan root hold an exclusion.
        std::string folder = Normalized(path);
        while (IsSameOrInsidePath(folder, rootPath, rule)) {
            holdsExclusion.Add(folder);
            if (SameNames(folder, rootPath, rule))
                break;
            const std::string parent = Normalized(ExtractFileDir(folder));
            // Ends the climb when a path is its own parent, which would otherwise repeat forever.
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    std::function<void(TIndexedFolder*, int64_t)> walk = [&](TIndexedFolder* folder, int64_t activity) {
        const std::string path = folder->GetFullPath();
        // Tested first because an excluded folder is in holdsExclusion too and would otherwise be
        // opened.
        if (excludedSet.Contains(path))
            return;
        if (!holdsExclusion.Contains(path)) {
            add(folder, activity);
            return;
        }
        // Such a folder is not added itself, as that would bring the excluded part along. With
        // "/s" listed and "/s/a/b" excluded, "/s" and "/s/a" give their files and a sibling "/s/c"
        // is added whole.
        for (TIndexedFile* file : folder->GetFiles())
            add(file, activity);
        for (TIndexedFolder* child : folder->GetFolders())
            walk(child, activity);
    };
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string path = Normalized(paths[i]);
        // Here a listed path counts only when it names a folder of the scan.
        TIndexedFolder* folder = SameNames(path, rootPath, rule) ? scan : FindScanFolderByPath(scan, path);
        if (folder)
            walk(folder, activityOf(i));
    }
    return items;
}

} // namespace bh
