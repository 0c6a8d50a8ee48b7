#include "main/view_filters.h"

#include "platform/locale_format.h"

#include <algorithm>

namespace bh {

namespace {

constexpr const char* kHideEmptyCaption = "Hide empty folders";
constexpr const char* kHideUnchangedCaption = "Hide unchanged files and folders";

} // namespace

const IFileFilterPtr& TViewFilters::GetFilterOf(TFilterKind Kind) const {
    static const IFileFilterPtr none;
    switch (Kind) {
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

void TViewFilters::SetFilterOf(TFilterKind Kind, IFileFilterPtr Filter) {
    switch (Kind) {
    case fkCreatedSince:
        fCreatedSinceFilter = std::move(Filter);
        break;
    case fkModifiedSince:
        fModifiedSinceFilter = std::move(Filter);
        break;
    case fkFileName:
        fFileNameFilter = std::move(Filter);
        break;
    default:
        break;
    }
}

namespace {

TTreeSort FallbackSort(const TViewFilterFacts& Facts) {
    if (Facts.IsColumnVisible(ftcAllocatedSize))
        return {ftcAllocatedSize, sdDescending};
    return {ftcName, sdAscending};
}

} // namespace

TViewFilterSwitch TViewFilters::SetCurrentFilter(TFilterKind Kind, TFilterSwitch When,
                                                 const TViewFilterFacts& Facts) {
    TViewFilterSwitch step;
    if (Kind == fKind && When == TFilterSwitch::fsWhenChanged)
        return step;
    if (fKind != fkDifference && Kind == fkDifference) {
        fSortBeforeComparison = Facts.Sort;
        if (fSortBeforeComparison.Column == ftcSizeChange ||
            !Facts.IsColumnVisible(fSortBeforeComparison.Column))
            fSortBeforeComparison = FallbackSort(Facts);
    }
    switch (Kind) {
    case fkNoFilter: {
        step.Pressed = fkNoFilter;
        const bool filtered = fCurrentFilter != nullptr;
        fCurrentFilter = nullptr;
        step.Rescan = filtered && Facts.ScanShown;
        break;
    }
    case fkCreatedSince:
    case fkModifiedSince:
    case fkFileName: {
        const IFileFilterPtr& filter = GetFilterOf(Kind);
        if (!filter) {
            step.Ask = Kind;
            step.Pressed = fKind;
            return step;
        }
        step.Pressed = Kind;
        fCurrentFilter = filter;
        step.Rescan = Facts.ScanShown;
        break;
    }
    case fkDifference:
        if (!Facts.ReferenceLoaded) {
            step.Ask = Kind;
            step.Pressed = fKind;
            return step;
        }
        step.Pressed = fkDifference;
        if (Facts.Sort.Column != ftcSizeChange)
            step.SortFirst = TTreeSort{ftcSizeChange, sdDescending};
        break;
    }
    const TFilterKind previous = fKind;
    fKind = Kind;
    step.Switched = true;
    if (previous != fkDifference && Kind == fkDifference) {
        step.MarkDifference = true;
        step.HideCaption = kHideUnchangedCaption;
    } else if (previous == fkDifference && Kind != fkDifference) {
        step.MarkDifference = false;
        step.HideCaption = kHideEmptyCaption;
        // The sort before the comparison, unless its column went meanwhile.
        TTreeSort restored = fSortBeforeComparison;
        if (!Facts.IsColumnVisible(restored.Column))
            restored = FallbackSort(Facts);
        step.SortAfter = restored;
    }
    return step;
}

std::string NormalizeFileNameWildcard(const std::string& Text) {
    return Text == "*" || Text == "*.*" ? std::string() : Text;
}

TFileNameFilterChoice MakeFileNameViewFilter(const std::string& Include, const std::string& Exclude) {
    if (Include.empty() && Exclude.empty())
        return {std::make_shared<TFileNameFilter>("*.*"), "File name like *.*"};
    if (Exclude.empty())
        return {std::make_shared<TFileNameFilter>(Include), "File name like " + Include};
    if (Include.empty())
        return {std::make_shared<TExcludeFileNameFilter>(Exclude), "File name NOT like " + Exclude};
    return {std::make_shared<TIncludeExcludeFileNameFilter>(Include, Exclude),
            "File name like " + Include + " and not like " + Exclude};
}

TFileNameFilterChoice FileNameFilterFromOption(const std::string& Wildcard) {
    return {std::make_shared<TFileNameFilter>(Wildcard), "File name like " + Wildcard};
}

const char* CutOffItemCaption(TCutOffItem Item) {
    static const char* const captions[kCutOffItemCount] = {"24 hours", "7 days", "30 days",
                                                           "90 days",  "Year",   "Since"};
    return captions[Item];
}

std::string CutOffButtonCaption(TFilterKind Kind, TCutOffItem Item, TDateTime Since) {
    const std::string verb = Kind == fkCreatedSince ? "Created" : "Modified";
    static const char* const periods[kCutOffItemCount - 1] = {"24 hours", "7 days", "30 days", "90 days",
                                                              "year"};
    if (Item == coSince)
        return verb + "\nsince " +
               FormatSystemTime(UserFormatSettings().ShortDateFormat, DecodeDateTime(Since));
    return verb + " in\npast " + periods[Item];
}

TDateTime CutOffDate(TCutOffItem Item, TDateTime Now, TDateTime Since) {
    static const int days[kCutOffItemCount - 1] = {1, 7, 30, 90, 365};
    return Item == coSince ? Since : Now - days[Item];
}

IFileFilterPtr MakeCutOffFilter(TFilterKind Kind, TDateTime CutOff) {
    if (Kind == fkCreatedSince)
        return std::make_shared<TCreateFilter>(CutOff);
    return std::make_shared<TModifiedFilter>(CutOff);
}

} // namespace bh
