/*
 * Collects which projects and groups write to which output folder and turns that into a caption.
 * Registrations fill the owner, name and group member tables; PrepareSharedOutputOwners then
 * derives the shared owners from them, and GetOutputOwnerCaption prefers those to the plain
 * owners. Registering after the preparation leaves the shared owners as they were until it runs
 * again. Output paths lose their trailing separators both when stored and when looked up, so the
 * two spellings meet in one entry.
 */
#include "storage/project_output_registry.h"

#include "platform/file_system.h"
#include "storage/analysis_paths.h"

#include <algorithm>

namespace bh {

// Hash and equality get the same rule in each table, because keys that compare equal must also
// hash alike.
TProjectOutputRegistry::TProjectOutputRegistry(TNameComparison rule)
    : fRule(rule), fOwners(0, TPathHash{rule}, TPathEqual{rule}),
      fOwnerNames(0, TPathHash{rule}, TPathEqual{rule}), fGroupMembers(0, TPathHash{rule}, TPathEqual{rule}),
      fSharedGroupOwners(0, TPathHash{rule}, TPathEqual{rule}) {}

void TProjectOutputRegistry::RegisterOutputOwner(const std::string& outputPath, const std::string& ownerKey,
                                                 const std::string& ownerName, int priority) {
    if (outputPath.empty() || ownerKey.empty() || ownerName.empty())
        return;
    fOwnerNames.insert_or_assign(ownerKey, ownerName);
    auto owners = fOwners.try_emplace(std::string(TrimTrailingSeparators(outputPath)), NewPriorities()).first;
    // A repeated key keeps its greatest priority: 2, then 5, then 3 leaves 5. A key first given as
    // 0 stops counting as a project once it is registered with a positive priority.
    auto [it, added] = owners->second.try_emplace(ownerKey, priority);
    if (!added && it->second < priority)
        it->second = priority;
}

void TProjectOutputRegistry::RegisterGroupMember(const std::string& outputPath, const std::string& groupKey,
                                                 const std::string& memberKey) {
    if (outputPath.empty() || groupKey.empty() || memberKey.empty())
        return;
    auto groups =
        fGroupMembers.try_emplace(std::string(TrimTrailingSeparators(outputPath)), NewGroupMembers()).first;
    // The members form a set, so registering one project twice for a folder does not make it look
    // like two when PrepareSharedOutputOwners counts them.
    groups->second.try_emplace(groupKey, TSortedPathSet(fRule)).first->second.Add(memberKey);
}

std::string TProjectOutputRegistry::GetOwnerDisplayName(const std::string& ownerKey) const {
    auto it = fOwnerNames.find(ownerKey);
    return it != fOwnerNames.end() ? it->second : ownerKey;
}

bool TProjectOutputRegistry::HasOwners(std::string_view outputPath) const {
    auto it = fOwners.find(TrimTrailingSeparators(outputPath));
    return it != fOwners.end() && !it->second.empty();
}

std::string TProjectOutputRegistry::GetOutputOwnerCaption(std::string_view outputPath) const {
    const std::string_view path = TrimTrailingSeparators(outputPath);
    auto owners = fOwners.find(path);
    if (owners == fOwners.end() || owners->second.empty())
        return {};
    // Priority 0 marks the owners that write the folder themselves; groups carry a positive number
    // and are left out here.
    TSortedPathSet projects(fRule);
    for (const auto& [key, priority] : owners->second)
        if (priority == 0)
            projects.Add(GetOwnerDisplayName(key));

    // The names of the entries holding the greatest priority, and how many there are.
    auto greatest = [&](const TPriorities& priorities, TSortedPathSet& names) {
        int top = 0;
        bool any = false;
        // The first entry sets the top whatever its value, so the initial 0 does not take part in
        // the comparison. With A at 1, B at 3 and C at 3, the second loop adds B and C and the
        // count is 2.
        for (const auto& [key, priority] : priorities)
            if (!any || priority > top) {
                top = priority;
                any = true;
            }
        // Keys are counted, not names. Two solutions that are both called "App" give one name but
        // a count of 2, and the caption becomes "Shared output - App" instead of "App".
        size_t count = 0;
        for (const auto& [key, priority] : priorities)
            if (priority == top) {
                names.Add(GetOwnerDisplayName(key));
                ++count;
            }
        return count;
    };

    TSortedPathSet names(fRule);
    size_t count = 0;
    // Shared groups come first, then the projects that write the folder. Plain groups are named
    // only when no project does, and then just those with the greatest priority.
    auto shared = fSharedGroupOwners.find(path);
    if (shared != fSharedGroupOwners.end() && !shared->second.empty())
        count = greatest(shared->second, names);
    else if (projects.Empty())
        count = greatest(owners->second, names);
    else {
        names = projects;
        count = projects.Size();
    }
    if (names.Size() == 1 && count == 1)
        return *names.begin();
    std::string caption = "Shared output - ";
    bool first = true;
    for (const std::string& name : names) {
        if (!first)
            caption += "; ";
        caption += name;
        first = false;
    }
    return caption;
}

void TProjectOutputRegistry::PrepareSharedOutputOwners(const TConsumerStorageCancellationCheck& isCancelled) {
    auto stop = [&] { return isCancelled && isCancelled(); };
    // Ancestor folder, then group, then the members that write in or below that folder. Members
    // from different output paths meet here: if a group owns "src/out" and its members A and B
    // write "src/out/a" and "src/out/b", neither path has two members, but "src/out" gathers both.
    TPathTable<TGroupMembers> collected(0, TPathHash{fRule}, TPathEqual{fRule});
    for (const auto& [outputPath, groups] : fGroupMembers) {
        if (stop())
            return;
        // The walk begins at the output path itself and does not stop at the first folder the
        // group owns, so higher owned folders gather the same members too.
        std::string ancestor = outputPath;
        while (!ancestor.empty()) {
            if (stop())
                return;
            auto owners = fOwners.find(ancestor);
            if (owners != fOwners.end())
                for (const auto& [groupKey, members] : groups) {
                    auto owner = owners->second.find(groupKey);
                    // A key registered with priority 0 is a project's own claim on the folder, so
                    // it gathers no members.
                    if (owner == owners->second.end() || owner->second <= 0)
                        continue;
                    auto& into = collected.try_emplace(ancestor, NewGroupMembers())
                                     .first->second.try_emplace(groupKey, TSortedPathSet(fRule))
                                     .first->second;
                    for (const std::string& member : members)
                        into.Add(member);
                }
            std::string parent = ExtractFileDir(ancestor);
            // At the top the parent is empty or the folder itself; without this test the walk
            // would not end there.
            if (parent.empty() || SameNames(parent, ancestor, fRule))
                break;
            ancestor = std::move(parent);
        }
    }
    // This waits until the first pass is done, since a folder's member count is not final before
    // each output path has been walked. A cancellation during that pass therefore leaves the
    // shared owners untouched, while one in this loop keeps those already entered.
    for (const auto& [ancestor, groups] : collected) {
        if (stop())
            return;
        auto owners = fOwners.find(ancestor);
        for (const auto& [groupKey, members] : groups) {
            if (members.Size() < 2 || owners == fOwners.end())
                continue;
            auto owner = owners->second.find(groupKey);
            if (owner == owners->second.end())
                continue;
            // The priority is carried over from the owners, so that the caption can rank several
            // shared groups of one folder.
            fSharedGroupOwners.try_emplace(ancestor, NewPriorities())
                .first->second.insert_or_assign(groupKey, owner->second);
        }
    }
}

} // namespace bh
