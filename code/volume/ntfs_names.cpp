// The name table, the hard-link names of records with several names, full
// paths with their cache, the find-data view and the per-directory counts.

#include "platform/exceptions.h"
#include "platform/text.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader.h"

#include <algorithm>
#include <fmt/format.h>

namespace bh {

using namespace ntfs;

namespace {

// Answers what a record is called, where it lies and how many entries a directory has, from the
// node array, the name table and a map of link lists. Only a record with a second distinct name
// gets a list in the map; for the others the single link is made from the node's own fields. Full
// paths are found by climbing the parent links and are kept in a cache behind a lock. The child
// counts and the find data build on the same link functions, so a link has to be recorded before
// they can see it.
constexpr size_t kMaxPathDepth = 16385;

// Names compared by UTF-16 code units with a-z folded to upper case, then
// ordinally; a prefix sorts first.
int CompareLinkNames(std::string_view a, std::string_view b) {
    // UTF-8 bytes would sort differently: U+1F600 starts with unit D83D and so comes before U+FF5E
    // here, while its first byte F0 comes after EF.
    std::u16string ua = Utf8ToUtf16(a), ub = Utf8ToUtf16(b);
    // Folding upwards also decides where '_' (5F) goes: after 'x', which becomes 58. Letters
    // outside a-z are left alone, so "é" and "É" stay different.
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    size_t common = std::min(ua.size(), ub.size());
    for (size_t i = 0; i < common; ++i) {
        char16_t ca = fold(ua[i]), cb = fold(ub[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (ua.size() != ub.size())
        return ua.size() < ub.size() ? -1 : 1;
    // Names equal but for case still need a fixed order: "README" comes before "readme", as R is
    // 52 and r is 72. Only identical names give 0.
    return ua == ub ? 0 : (ua < ub ? -1 : 1);
}

// The namespace is left out, so one name recorded under two namespaces counts once. Comparing name
// positions is enough because the table keeps each text once.
bool SameLink(const TNtfsFileNameLink& a, const TNtfsFileNameLink& b) {
    return a.ParentNodeIndex == b.ParentNodeIndex && a.ParentSequenceNumber == b.ParentSequenceNumber &&
           a.NameIndex == b.NameIndex;
}

TNtfsFileNameLink PrimaryLink(const TNode& node) {
    return TNtfsFileNameLink{node.ParentNodeIndex, node.ParentSequenceNumber, node.NameIndex,
                             node.FileNameNamespace};
}

std::string JoinName(const std::string& path, std::string_view name) {
    std::string joined = path;
    // A root of "/" gives "/docs" and not "//docs"; "/mnt" gives "/mnt/docs"; an empty path gives
    // the bare name, with no leading slash.
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    joined += name;
    return joined;
}

} // namespace

int32_t TNtfsReader::InternName(std::string_view name) {
    return InternName(name, TNtfsNameTable::HashUtf8(name));
}

std::string TNtfsReader::GetNameByIndex(int32_t index) const {
    // Position 0 is the entry for no name. Other positions go through At, which raises outside the
    // table, whereas GetNodeNameView answers them with an empty view.
    if (index == 0)
        return {};
    return std::string(fNames.At(index));
}

std::string TNtfsReader::GetNodeName(const TNode& node) const {
    return std::string(GetNodeNameView(node));
}

std::string_view TNtfsReader::GetNodeNameView(const TNode& node) const {
    if (node.NameIndex >= 0 && static_cast<size_t>(node.NameIndex) < fNames.Count())
        return fNames[node.NameIndex];
    return {};
}

// First of two steps: this asks for the times and the table's pointer to the name, and
// PrefetchNameText then follows that pointer. Called too close together, the second step waits for
// the first.
void TNtfsReader::PrefetchFindData(const TNode& node) const {
    if (node.NodeIndex < fStandardInformations.size())
        __builtin_prefetch(&fStandardInformations[node.NodeIndex]);
    if (node.NameIndex > 0 && static_cast<size_t>(node.NameIndex) < fNames.Count())
        fNames.PrefetchStart(static_cast<size_t>(node.NameIndex));
}

void TNtfsReader::PrefetchNameText(const TNode& node) const {
    // PrefetchText really loads the entry's pointer to get the address, so the position must lie
    // within the table even though the prefetch itself is only a hint.
    if (node.NameIndex > 0 && static_cast<size_t>(node.NameIndex) < fNames.Count())
        fNames.PrefetchText(static_cast<size_t>(node.NameIndex));
}

std::string_view TNtfsReader::FileNameView(const TNtfsFileNameLink& link) const {
    if (link.NameIndex >= 1 && static_cast<size_t>(link.NameIndex) < fNames.Count())
        return fNames[link.NameIndex];
    return {};
}

std::string TNtfsReader::GetFileName(const TNtfsFileNameLink& link) const {
    return std::string(FileNameView(link));
}

// The parent's sequence number takes no part, so two links that differ only there rank as equal
// although SameLink tells them apart.
bool TNtfsReader::LinkLess(const TNtfsFileNameLink& a, const TNtfsFileNameLink& b) const {
    if (a.ParentNodeIndex != b.ParentNodeIndex)
        return a.ParentNodeIndex < b.ParentNodeIndex;
    return CompareLinkNames(GetFileName(a), GetFileName(b)) < 0;
}

// A list is seeded with the node's primary link, so a node whose primary name is absent or a DOS
// name gets none, and neither does a link that repeats the primary.
bool TNtfsReader::LinkNeedsTable(const TNode& node, const TNtfsFileNameLink& link) {
    return !(link.NameType == kNamespaceDos || node.NameIndex <= 0 ||
             node.FileNameNamespace == kNamespaceDos || SameLink(link, PrimaryLink(node)));
}

void TNtfsReader::RecordFileNameLink(TNode& node, const TNtfsFileNameLink& link) {
    if (!LinkNeedsTable(node, link))
        return;
    auto [it, created] = fFileNameLinks.try_emplace(node.NodeIndex);
    std::vector<TNtfsFileNameLink>& links = it->second;
    // The first extra link brings the primary one along. As LinkNeedsTable has ruled out a link
    // equal to the primary, a new list ends up with two entries.
    if (created) {
        links.push_back(PrimaryLink(node));
        // The lookups by count and by index consult the map only when LinkCount is above 1; a node
        // left at 1 would hide its list from them.
        if (node.LinkCount < 2)
            node.LinkCount = 2;
    }
    // A linear search, because the list is ordered by LinkLess, which looks at other things than
    // SameLink does.
    if (std::any_of(links.begin(), links.end(),
                    [&](const TNtfsFileNameLink& l) { return SameLink(l, link); }))
        return;
    // Starting from the single seeded entry, each insertion keeps the list ordered; a link ranking
    // equal to others goes after them.
    auto at = std::upper_bound(
        links.begin(), links.end(), link,
        [this](const TNtfsFileNameLink& a, const TNtfsFileNameLink& b) { return LinkLess(a, b); });
    links.insert(at, link);
}

int32_t TNtfsReader::GetFileNameLinkCount(const TNode& node) const {
    // Spares single-name records the map lookup. A record with LinkCount 2 whose second name is a
    // DOS name has no list, so it falls through and counts as 1.
    if (node.LinkCount > 1) {
        auto it = fFileNameLinks.find(node.NodeIndex);
        if (it != fFileNameLinks.end())
            return static_cast<int32_t>(it->second.size());
    }
    return node.NameIndex > 0 ? 1 : 0;
}

std::vector<uint32_t> TNtfsReader::GetMultiNameRecords() const {
    std::vector<uint32_t> records;
    records.reserve(fFileNameLinks.size());
    for (const auto& [record, links] : fFileNameLinks)
        records.push_back(record);
    std::sort(records.begin(), records.end());
    return records;
}

// Takes the indices 0 to GetFileNameLinkCount - 1. Once a list exists, an index outside it raises
// and never falls back to the primary link.
TNtfsFileNameLink TNtfsReader::GetFileNameLink(const TNode& node, int32_t index) const {
    auto it = node.LinkCount > 1 ? fFileNameLinks.find(node.NodeIndex) : fFileNameLinks.end();
    if (it != fFileNameLinks.end()) {
        if (index >= 0 && static_cast<size_t>(index) < it->second.size())
            return it->second[index];
    } else if (index == 0 && node.NameIndex > 0) {
        return PrimaryLink(node);
    }
    throw EArgumentOutOfRangeException("File-name link index");
}

std::vector<TNtfsFileNameLink> TNtfsReader::GetFileNameLinks(const TNode& node) const {
    auto it = fFileNameLinks.find(node.NodeIndex);
    if (it != fFileNameLinks.end()) {
        // Sorting a copy leaves the stored order, which GetFileNameLink indexes into, as it was.
        std::vector<TNtfsFileNameLink> links = it->second;
        std::stable_sort(
            links.begin(), links.end(),
            [this](const TNtfsFileNameLink& a, const TNtfsFileNameLink& b) { return LinkLess(a, b); });
        return links;
    }
    if (node.NameIndex > 0)
        return {PrimaryLink(node)};
    return {};
}

int32_t TNtfsReader::GetSafeHardLinkCount(const TNode& node) const {
    int32_t count = GetFileNameLinkCount(node);
    // With names still unread in the attribute list, the known links are only a lower bound: 2
    // known and a LinkCount of 5 give 5. Without that flag the answer is 2.
    if ((node.HasAttributeList & kAttributeListFileNameUnread) && count < node.LinkCount)
        return node.LinkCount;
    return count;
}

bool TNtfsReader::HasValidParentReference(uint32_t nodeIndex, const TNtfsFileNameLink& link) const {
    if (nodeIndex >= fNodes.size() || link.ParentNodeIndex >= fNodes.size() ||
        nodeIndex == link.ParentNodeIndex)
        return false;
    const TNode& parent = fNodes[link.ParentNodeIndex];
    // NTFS raises a record's sequence number when the record is reused, so a link to sequence 3 of
    // a record now at 4 does not attach the child to the new directory.
    return parent.NodeIndex == link.ParentNodeIndex && parent.IsDirectory() &&
           parent.SequenceNumber == link.ParentSequenceNumber;
}

bool TNtfsReader::HasValidParentReference(const TNode& node) const {
    return HasValidParentReference(node.NodeIndex, PrimaryLink(node));
}

bool TNtfsReader::TryGetCachedFullPath(uint32_t a, std::string& path, bool& failed) {
    std::lock_guard lock(fFullPathsCriticalSection);
    path.clear();
    failed = false;
    if (a >= fFullPaths.size())
        return false;
    path = fFullPaths[a];
    failed = fFullPathFailed[a] != 0;
    // An empty path without the failure flag means not worked out yet. A remembered failure is a
    // hit too, so callers must look at `failed` as well as the result.
    return !path.empty() || failed;
}

void TNtfsReader::StoreCachedFullPath(uint32_t a, const std::string& path, uint8_t failed) {
    std::lock_guard lock(fFullPathsCriticalSection);
    if (a >= fNodes.size())
        return;
    // The arrays are sized at the first store, and again when the number of nodes has changed,
    // which drops what was cached. Both are reset together so that a path and its flag stay in
    // step.
    if (fFullPaths.size() != fNodes.size()) {
        fFullPaths.assign(fNodes.size(), std::string());
        fFullPathFailed.assign(fNodes.size(), 0);
    }
    fFullPaths[a] = path;
    fFullPathFailed[a] = failed;
}

void TNtfsReader::ClearFullPathCache() {
    std::lock_guard lock(fFullPathsCriticalSection);
    fFullPaths = {};
    fFullPathFailed = {};
}

// Walks up to the root or to a cached path, then caches the path of every
// record walked; a walk that fails caches the failure for every record on it,
// so that no broken chain is walked twice. A cycle fails at the depth limit.
std::string TNtfsReader::BuildFullPath(uint32_t a) {
    // Records walked but not yet named, the starting one at the bottom and the one nearest the
    // root on top.
    std::vector<uint32_t> stack;
    std::string path;
    bool failed = false;
    for (;;) {
        if (a >= fNodes.size()) {
            failed = true;
            break;
        }
        const TNode& node = fNodes[a];
        if (node.NodeIndex != a || node.NameIndex < 1 ||
            static_cast<size_t>(node.NameIndex) >= fNames.Count()) {
            failed = true;
            break;
        }
        // On a miss this leaves `path` empty and `failed` false, so the walk goes on with clean
        // values; on a hit it sets both as the loop's result.
        if (TryGetCachedFullPath(a, path, failed))
            break;
        // The root must be caught before the parent test: in NTFS it is its own parent, which
        // HasValidParentReference refuses.
        if (a == kRootDirectoryRecord) {
            path = fRootPath;
            StoreCachedFullPath(a, path, 0);
            break;
        }
        if (stack.size() >= kMaxPathDepth || !HasValidParentReference(node)) {
            failed = true;
            break;
        }
        stack.push_back(a);
        a = node.ParentNodeIndex;
    }
    if (failed) {
        for (uint32_t walked : stack)
            StoreCachedFullPath(walked, {}, 1);
        return {};
    }
    // With root "/" and a walk from a.txt through docs, docs is popped first and stored as
    // "/docs", then a.txt as "/docs/a.txt". A sibling of a.txt then needs one step only. The name
    // positions were checked before each push.
    while (!stack.empty()) {
        uint32_t next = stack.back();
        stack.pop_back();
        path = JoinName(path, fNames[fNodes[next].NameIndex]);
        StoreCachedFullPath(next, path, 0);
    }
    return path;
}

// Paths are built from primary names, so a record's further hard links do not show up in them.
std::string TNtfsReader::GetNodeFullPath(const TNode& node) {
    return BuildFullPath(node.NodeIndex);
}

std::vector<TNode> TNtfsReader::GetNodesForPath(const std::string& rootFolder) {
    std::vector<TNode> result;
    if (rootFolder.empty())
        return result;
    for (uint32_t i = 0; i < fNodes.size(); ++i) {
        // Visiting all records fills the path cache along the way. Records without a valid path
        // give an empty string and are left out.
        std::string path = BuildFullPath(i);
        if (!path.empty() && StartsText(rootFolder, path))
            result.push_back(fNodes[i]);
    }
    return result;
}

TFindData TNtfsReader::GetFindData(const TNode& node, const TNtfsFileNameLink& link) const {
    TFindData data;
    GetFindData(node, link, data);
    return data;
}

void TNtfsReader::GetFindData(const TNode& node, const TNtfsFileNameLink& link, TFindData& data) const {
    if (fStandardInformations.empty())
        throw Exception("Standard Information has not been retrieved");
    if (node.NodeIndex >= fStandardInformations.size())
        throw Exception(fmt::format("Standard Information index is outside the MFT array. NodeIndex={}; "
                                    "StandardInformationCount={}",
                                    node.NodeIndex, fStandardInformations.size()));
    // The link supplies the name only; size, attributes and times come from the record, so its
    // hard links share them.
    const std::string_view name = FileNameView(link);
    if (name.empty())
        throw Exception(fmt::format("MFT node has no valid file name. NodeIndex={}; NameIndex={}",
                                    node.NodeIndex, link.NameIndex));
    data.dwFileAttributes = node.dwAttributes;
    // A size of 5 GiB (0x140000000) splits into high 1 and low 0x40000000.
    data.nFileSizeHigh = static_cast<DWORD>(node.Size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(node.Size);
    const TStandardInformation& times = fStandardInformations[node.NodeIndex];
    data.ftCreationTime = FileTimeFromTicks(times.CreationTime);
    data.ftLastAccessTime = FileTimeFromTicks(times.LastAccessTime);
    data.ftLastWriteTime = FileTimeFromTicks(times.LastChangeTime);
    data.cFileName.assign(name);
    // Set on each call, so that a reused `data` does not carry over an earlier value.
    data.AllocationSize = -1;
}

TFindData TNtfsReader::GetFindData(const TNode& node) const {
    return GetFindData(node, PrimaryLink(node));
}

void TNtfsReader::CountChildEntry(uint32_t p, const TNtfsFileNameLink& link, bool increment) {
    // An empty array means that counting is off. An entry whose parent is the record itself, as
    // with the root, is not counted as a child.
    if (fChildEntryCounts.empty() || link.NameIndex <= 0 ||
        link.ParentNodeIndex >= fChildEntryCounts.size() || link.ParentNodeIndex == p)
        return;
    uint32_t& counter = fChildEntryCounts[link.ParentNodeIndex];
    if (increment) {
        // The parent total moves only when a counter leaves or reaches 0: three entries in one
        // directory make 3 entries and 1 parent.
        if (counter == 0)
            ++fChildEntryCountParents;
        ++counter;
        ++fChildEntryCountEntries;
    } else if (counter != 0) {
        // Reached only above 0, since the unsigned counter would otherwise wrap to 4294967295.
        --counter;
        --fChildEntryCountEntries;
        if (counter == 0)
            --fChildEntryCountParents;
    }
}

// Taking a node's entries back undoes the adding only while its links are unchanged, so decrement
// before altering them.
void TNtfsReader::CountChildEntries(const TNode& node, bool increment) {
    if (fChildEntryCounts.empty())
        return;
    int32_t count = GetFileNameLinkCount(node);
    for (int32_t i = 0; i < count; ++i)
        CountChildEntry(node.NodeIndex, GetFileNameLink(node, i), increment);
}

std::vector<uint32_t> TNtfsReader::ExtractChildEntryCounts(uint64_t& entryCount, uint32_t& parentCount) {
    entryCount = fChildEntryCountEntries;
    parentCount = fChildEntryCountParents;
    // Moving the array out leaves it empty, which turns counting off from here on; the two totals
    // stay and still appear in the diagnostic line.
    return std::exchange(fChildEntryCounts, {});
}

} // namespace bh
