#pragma once
// Who owns each build-output folder: the projects, crates and engine projects
// that write it (priority 0) and the solutions and project groups whose
// members do (priority = their number of registered members). From it comes
// the caption under which a claimed output folder is grouped in its row: the
// one project, the one solution whose several projects share it, or "Shared
// output - " and the owners' names. Paths and owner keys compare under the
// scan's name rule.

#include "platform/text.h"
#include "storage/collected_paths.h"
#include "storage/consumer_storage_types.h"
#include "storage/path_keys.h"

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bh {

class TProjectOutputRegistry {
public:
    explicit TProjectOutputRegistry(TNameComparison rule = TNameComparison::Exact);

    TNameComparison GetRule() const { return fRule; }

    // Nothing when any text is empty. The name replaces an earlier one of
    // the key; the priority stays the greatest given for the path.
    void RegisterOutputOwner(const std::string& outputPath, const std::string& ownerKey,
                             const std::string& ownerName, int priority);
    void RegisterGroupMember(const std::string& outputPath, const std::string& groupKey,
                             const std::string& memberKey);
    // The name registered for the key, else the key.
    std::string GetOwnerDisplayName(const std::string& ownerKey) const;
    // "" when the path has no owner.
    std::string GetOutputOwnerCaption(std::string_view outputPath) const;
    bool HasOwners(std::string_view outputPath) const;

    // Once all registrations are in: a group that owns an output folder or
    // one of its ancestors and has two or more members writing below there
    // becomes that folder's shared owner. A cancellation ends it at once.
    void PrepareSharedOutputOwners(const TConsumerStorageCancellationCheck& isCancelled);

private:
    using TPriorities = std::map<std::string, int, TPathLess>; // owner key -> priority
    using TGroupMembers = std::map<std::string, TSortedPathSet, TPathLess>;
    template <typename T> using TPathTable = std::unordered_map<std::string, T, TPathHash, TPathEqual>;

    TPriorities NewPriorities() const { return TPriorities(TPathLess{fRule}); }
    TGroupMembers NewGroupMembers() const { return TGroupMembers(TPathLess{fRule}); }

    TNameComparison fRule;
    TPathTable<TPriorities> fOwners;
    TPathTable<std::string> fOwnerNames;
    TPathTable<TGroupMembers> fGroupMembers;
    TPathTable<TPriorities> fSharedGroupOwners;
};

} // namespace bh
