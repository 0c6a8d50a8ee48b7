/*
 * Filters entries by a search text without changing the originals. The text is trimmed and checked
 * for length, put into lower case once, and then looked for as a plain substring in lower-case
 * copies of the fields. The two public match functions skip the trimming and the length check, so
 * a caller passes them a text that is already normalized.
 */
#include "overview/widgets/overview_search.h"

#include "platform/text.h"

namespace bh {

namespace {

// Counts decoded characters, not bytes, so that the minimum length means the same in any script:
// three umlauts take 6 bytes in UTF-8 but count as 3. DecodeUtf8 moves `pos` forward, which is
// what ends the loop.
size_t CharacterCount(std::string_view text) {
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count)
        DecodeUtf8(text, pos);
    return count;
}

// `folded` is already in lower case.
bool ContainsFolded(std::string_view haystack, const std::string& folded) {
    return LowerCase(haystack).find(folded) != std::string::npos;
}

bool EntryMatchesFolded(const TOverviewEntry& entry, const std::string& folded) {
    return ContainsFolded(entry.Caption, folded) || ContainsFolded(entry.Detail, folded) ||
           ContainsFolded(entry.Path, folded);
}

bool LocationMatchesFolded(const TOverviewEntryLocation& location, const std::string& folded) {
    return ContainsFolded(location.Caption, folded) || ContainsFolded(location.Path, folded);
}

} // namespace

std::string NormalizeOverviewSearchText(std::string_view text) {
    std::string trimmed = Trim(text);
    return CharacterCount(trimmed) < 3 ? std::string() : trimmed;
}

bool EntryMatchesSearch(const TOverviewEntry& entry, std::string_view text) {
    return text.empty() || EntryMatchesFolded(entry, LowerCase(text));
}

bool LocationMatchesSearch(const TOverviewEntryLocation& location, std::string_view text) {
    return LocationMatchesFolded(location, LowerCase(text));
}

std::vector<TOverviewEntry> FilterEntriesForSearch(const std::vector<TOverviewEntry>& entries,
                                                   std::string_view text) {
    const std::string normalized = NormalizeOverviewSearchText(text);
    if (normalized.empty())
        return entries;
    const std::string folded = LowerCase(normalized);
    std::vector<TOverviewEntry> result;
    for (const TOverviewEntry& entry : entries) {
        std::vector<TOverviewEntryLocation> locations;
        for (const TOverviewEntryLocation& location : entry.Locations)
            if (LocationMatchesFolded(location, folded))
                locations.push_back(location);
        // An entry stays for its own text or for one of its lines. One that matches only by its
        // own text is kept with an empty list of locations, since none of its lines matched.
        if (!EntryMatchesFolded(entry, folded) && locations.empty())
            continue;
        TOverviewEntry& kept = result.emplace_back(entry);
        // The preview described the full list of lines, so it is cleared once that list is cut. A
        // row with 4 lines of which 2 match keeps those 2 and a preview count of 0.
        kept.Locations = std::move(locations);
        kept.LocationPreviewCount = 0;
        kept.LocationPreviewAction = oaNone;
        kept.LocationPreviewActionData.clear();
    }
    return result;
}

} // namespace bh
