/*
 * Decides what a change of view filter does to the tree and hands it back as a TViewFilterSwitch,
 * touching no window itself. SetCurrentFilter answers with Ask when the chosen kind has no stored
 * filter or no loaded reference, and leaves the kind in force as it was. The functions below
 * TViewFilters then build a filter and its caption from the user's answer. That filter has to be
 * stored with SetFilterOf before SetCurrentFilter is called again, or the same question comes
 * back.
 */
#include "main/view_filters.h"

#include "platform/locale_format.h"

#include <algorithm>

namespace bh {

namespace {

constexpr const char* kHideEmptyCaption = "Hide empty folders";
constexpr const char* kHideUnchangedCaption = "Hide unchanged files and folders";

} // namespace

// Returns a reference, so the kinds without a file filter need the static null pointer: a
// temporary would be gone on return.
const IFileFilterPtr& TViewFilters::GetFilterOf(TFilterKind kind) const {
    static const IFileFilterPtr none;
    switch (kind) {
    case fkCreatedSince:
        return fCreatedSinceFilter;
    case fkModifiedSince:
        return fModifiedSinceFilter;
    case fkFileName:
        return fFileNameFilter;
    default:
        return none;
    }
}

// Leaves fCurrentFilter alone, so the filter in force changes only with the next SetCurrentFilter.
// Kinds without a file filter are ignored.
void TViewFilters::SetFilterOf(TFilterKind kind, IFileFilterPtr filter) {
    switch (kind) {
    case fkCreatedSince:
        fCreatedSinceFilter = std::move(filter);
        break;
    case fkModifiedSince:
        fModifiedSinceFilter = std::move(filter);
        break;
    case fkFileName:
        fFileNameFilter = std::move(filter);
        break;
    default:
        break;
    }
}

namespace {

TTreeSort FallbackSort(const TViewFilterFacts& facts) {
    if (facts.IsColumnVisible(ftcAllocatedSize))
        return {ftcAllocatedSize, sdDescending};
    return {ftcName, sdAscending};
}

} // namespace

TViewFilterSwitch TViewFilters::SetCurrentFilter(TFilterKind kind, TFilterSwitch when,
                                                 const TViewFilterFacts& facts) {
    TViewFilterSwitch step;
    // The step is all defaults here, Pressed included, so it does not tell which kind is in force.
    if (kind == fKind && when == TFilterSwitch::fsWhenChanged)
        return step;
    // Taken only on entering the comparison: choosing it again with fsAlways would otherwise store
    // the comparison's own sort. A sort by size change or by a hidden column is replaced, for
    // example by allocated size, descending, when that column is visible.
    if (fKind != fkDifference && kind == fkDifference) {
        fSortBeforeComparison = facts.Sort;
        if (fSortBeforeComparison.Column == ftcSizeChange ||
            !facts.IsColumnVisible(fSortBeforeComparison.Column))
            fSortBeforeComparison = FallbackSort(facts);
    }
    switch (kind) {
    case fkNoFilter: {
        step.Pressed = fkNoFilter;
        // Read before the filter is cleared. The difference view keeps fCurrentFilter, so going
        // from a created-since filter through the difference to no filter still rescans.
        const bool filtered = fCurrentFilter != nullptr;
        fCurrentFilter = nullptr;
        step.Rescan = filtered && facts.ScanShown;
        break;
    }
    case fkCreatedSince:
    case fkModifiedSince:
    case fkFileName: {
        const IFileFilterPtr& filter = GetFilterOf(kind);
        // Returns before fKind changes; Pressed puts the group back on the kind still in force.
        if (!filter) {
            step.Ask = kind;
            step.Pressed = fKind;
            return step;
        }
        step.Pressed = kind;
        fCurrentFilter = filter;
        step.Rescan = facts.ScanShown;
        break;
    }
    case fkDifference:
        if (!facts.ReferenceLoaded) {
            step.Ask = kind;
            step.Pressed = fKind;
            return step;
        }
        step.Pressed = fkDifference;
        if (facts.Sort.Column != ftcSizeChange)
            step.SortFirst = TTreeSort{ftcSizeChange, sdDescending};
        break;
    }
    const TFilterKind previous = fKind;
    fKind = kind;
    step.Switched = true;
    // With fsAlways the difference can follow itself; neither branch runs then, and MarkDifference
    // stays empty.
    if (previous != fkDifference && kind == fkDifference) {
        step.MarkDifference = true;
        step.HideCaption = kHideUnchangedCaption;
    } else if (previous == fkDifference && kind != fkDifference) {
        step.MarkDifference = false;
        step.HideCaption = kHideEmptyCaption;
        // The sort before the comparison, unless its column went meanwhile.
        TTreeSort restored = fSortBeforeComparison;
        // Asked again because a column visible on entry can be hidden during the comparison.
        if (!facts.IsColumnVisible(restored.Column))
            restored = FallbackSort(facts);
        step.SortAfter = restored;
    }
    return step;
}

std::string NormalizeFileNameWildcard(const std::string& text) {
    return text == "*" || text == "*.*" ? std::string() : text;
}

// Two empty patterns still give a filter, not null. Include "*.log" with exclude "old*" gives the
// caption "File name like *.log and not like old*".
TFileNameFilterChoice MakeFileNameViewFilter(const std::string& include, const std::string& exclude) {
    if (include.empty() && exclude.empty())
        return {std::make_shared<TFileNameFilter>("*.*"), "File name like *.*"};
    if (exclude.empty())
        return {std::make_shared<TFileNameFilter>(include), "File name like " + include};
    if (include.empty())
        return {std::make_shared<TExcludeFileNameFilter>(exclude), "File name NOT like " + exclude};
    return {std::make_shared<TIncludeExcludeFileNameFilter>(include, exclude),
            "File name like " + include + " and not like " + exclude};
}

TFileNameFilterChoice FileNameFilterFromOption(const std::string& wildcard) {
    return {std::make_shared<TFileNameFilter>(wildcard), "File name like " + wildcard};
}

// The captions are indexed by TCutOffItem, so their order must follow the enum.
const char* CutOffItemCaption(TCutOffItem item) {
    static const char* const captions[kCutOffItemCount] = {"24 hours", "7 days", "30 days",
                                                           "90 days",  "Year",   "Since"};
    return captions[item];
}

std::string CutOffButtonCaption(TFilterKind kind, TCutOffItem item, TDateTime since) {
    const std::string verb = kind == fkCreatedSince ? "Created" : "Modified";
    // One entry shorter than the enum: coSince, the last item, has to be handled before the
    // lookup.
    static const char* const periods[kCutOffItemCount - 1] = {"24 hours", "7 days", "30 days", "90 days",
                                                              "year"};
    if (item == coSince)
        return verb + "\nsince " +
               FormatSystemTime(UserFormatSettings().ShortDateFormat, DecodeDateTime(since));
    return verb + " in\npast " + periods[item];
}

TDateTime CutOffDate(TCutOffItem item, TDateTime now, TDateTime since) {
    // coQuarter gives now - 90; since counts only for coSince.
    static const int days[kCutOffItemCount - 1] = {1, 7, 30, 90, 365};
    return item == coSince ? since : now - days[item];
}

IFileFilterPtr MakeCutOffFilter(TFilterKind kind, TDateTime cutOff) {
    if (kind == fkCreatedSince)
        return std::make_shared<TCreateFilter>(cutOff);
    return std::make_shared<TModifiedFilter>(cutOff);
}

} // namespace bh
