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

TTreeSort TViewFilters::FallbackSort() {
    if (fHost.IsColumnVisible(ftcAllocatedSize))
        return {ftcAllocatedSize, sdDescending};
    return {ftcName, sdAscending};
}

void TViewFilters::SetCurrentFilter(TFilterKind Kind, bool Force) {
    if (Kind == fKind && !Force)
        return;
    if (fKind != fkDifference && Kind == fkDifference) {
        fSortBeforeComparison = {fHost.GetSortColumn(), fHost.GetSortDirection()};
        if (fSortBeforeComparison.Column == ftcSizeChange ||
            !fHost.IsColumnVisible(fSortBeforeComparison.Column))
            fSortBeforeComparison = FallbackSort();
    }
    switch (Kind) {
    case fkNoFilter: {
        fHost.PressFilterButton(fkNoFilter);
        const bool filtered = fCurrentFilter != nullptr;
        fCurrentFilter = nullptr;
        if (filtered && fHost.IsScanShown())
            fHost.RescanShownScan();
        break;
    }
    case fkCreatedSince:
    case fkModifiedSince:
    case fkFileName: {
        const IFileFilterPtr& filter = GetFilterOf(Kind);
        if (!filter) {
            fHost.AskForFilter(Kind);
            fHost.PressFilterButton(fKind);
            return;
        }
        fHost.PressFilterButton(Kind);
        fCurrentFilter = filter;
        if (fHost.IsScanShown())
            fHost.RescanShownScan();
        break;
    }
    case fkDifference:
        if (!fHost.IsReferenceLoaded()) {
            fHost.AskForFilter(Kind);
            fHost.PressFilterButton(fKind);
            return;
        }
        fHost.PressFilterButton(fkDifference);
        if (fHost.GetSortColumn() != ftcSizeChange)
            fHost.ApplyTreeSort(ftcSizeChange, sdDescending);
        break;
    }
    const TFilterKind previous = fKind;
    // The tree reads the kind while it marks its nodes.
    fKind = Kind;
    if (previous != fkDifference && Kind == fkDifference) {
        fHost.SetHideCaption(kHideUnchangedCaption);
        fHost.MarkNodes(true);
    } else if (previous == fkDifference && Kind != fkDifference) {
        fHost.SetHideCaption(kHideEmptyCaption);
        fHost.MarkNodes(false);
        TTreeSort restored = fSortBeforeComparison;
        if (!fHost.IsColumnVisible(restored.Column))
            restored = FallbackSort();
        fHost.ApplyTreeSort(restored.Column, restored.Direction);
    }
    fHost.ViewFilterChanged();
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
