#pragma once
// The view filters of the folder tree: everything, the files created or
// modified since a cut-off, the files whose names match a pattern (each of
// these three rescans with the filter given to the new scan root), or the
// difference against the comparison reference (which keeps the scan and
// hides what did not change). The controller keeps the kind in force, the
// last filter of each kind and the sort the comparison view replaced; the
// window does what a switch means for the tree and the ribbon. UI thread only.

#include "main/folder_tree_columns.h"
#include "platform/file_time.h"
#include "scan/file_filters.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

enum TFilterKind { fkNoFilter, fkCreatedSince, fkModifiedSince, fkFileName, fkDifference };

// What a switch of the view filter does to the window.
class IViewFilterHost {
public:
    virtual ~IViewFilterHost() = default;
    virtual bool IsScanShown() = 0;
    // Scans the shown scan's root again (with the filter now in force).
    virtual void RescanShownScan() = 0;
    // The ribbon button of the kind is the pressed one of the group.
    virtual void PressFilterButton(TFilterKind Kind) = 0;
    // The user is asked for a filter of the kind (a cut-off menu drops down,
    // the file-name dialog runs) or, for the difference, to open a saved scan.
    virtual void AskForFilter(TFilterKind Kind) = 0;
    virtual bool IsReferenceLoaded() = 0;
    virtual int32_t GetSortColumn() = 0;
    virtual TSortDirection GetSortDirection() = 0;
    virtual bool IsColumnVisible(int32_t Column) = 0;
    virtual void ApplyTreeSort(int32_t Column, TSortDirection Direction) = 0;
    // The caption of "Hide empty folders".
    virtual void SetHideCaption(const std::string& Caption) = 0;
    // Marks every initialised node: with Difference, filtered unless it
    // differs from the reference; else filtered when it is an empty folder.
    virtual void MarkNodes(bool Difference) = 0;
    // The kind changed: the info bar, the command states (the "Size Change"
    // column) and the tree's paint follow.
    virtual void ViewFilterChanged() = 0;
};

struct TTreeSort {
    int32_t Column = ftcAllocatedSize;
    TSortDirection Direction = sdDescending;
    friend bool operator==(const TTreeSort&, const TTreeSort&) = default;
};

class TViewFilters {
public:
    explicit TViewFilters(IViewFilterHost& Host) : fHost(Host) {}

    TFilterKind GetKind() const { return fKind; }
    bool IsDifferenceView() const { return fKind == fkDifference; }
    // The filter the next scan root gets; null without a file filter.
    const IFileFilterPtr& GetCurrentFilter() const { return fCurrentFilter; }
    const IFileFilterPtr& GetFilterOf(TFilterKind Kind) const;
    // Stores the kind's last filter (it is used the next time the kind is chosen).
    void SetFilterOf(TFilterKind Kind, IFileFilterPtr Filter);
    const TTreeSort& GetSortBeforeComparison() const { return fSortBeforeComparison; }

    // Switches the view filter; nothing when Kind is in force and Force is false.
    void SetCurrentFilter(TFilterKind Kind, bool Force);

private:
    TTreeSort FallbackSort();

    IViewFilterHost& fHost;
    TFilterKind fKind = fkNoFilter;
    IFileFilterPtr fCurrentFilter;
    IFileFilterPtr fCreatedSinceFilter;
    IFileFilterPtr fModifiedSinceFilter;
    IFileFilterPtr fFileNameFilter;
    TTreeSort fSortBeforeComparison;
};

// ---- The file-name filter --------------------------------------------------------

// "*" and "*.*" are no pattern (""); any other text stays as typed.
std::string NormalizeFileNameWildcard(const std::string& Text);

struct TFileNameFilterChoice {
    IFileFilterPtr Filter;
    std::string Caption;
};

// The filter and the button's caption of two normalised patterns (an empty
// include takes every file, an empty exclude leaves none out).
TFileNameFilterChoice MakeFileNameViewFilter(const std::string& Include, const std::string& Exclude);
// At start: the stored include pattern alone.
TFileNameFilterChoice FileNameFilterFromOption(const std::string& Wildcard);

// ---- The cut-off menus of "Created in past..." and "Modified in past.." ------------

enum TCutOffItem { coDay, coWeek, coMonth, coQuarter, coYear, coSince };
constexpr int32_t kCutOffItemCount = 6;

// "24 hours", "7 days", "30 days", "90 days", "Year", "Since".
const char* CutOffItemCaption(TCutOffItem Item);
// The button's two-line caption after the choice ("Created in\npast 7 days",
// "Modified\nsince <short date>").
std::string CutOffButtonCaption(TFilterKind Kind, TCutOffItem Item, TDateTime Since);
// The cut-off: whole days before Now, or the chosen date.
TDateTime CutOffDate(TCutOffItem Item, TDateTime Now, TDateTime Since);
// TCreateFilter or TModifiedFilter with the cut-off.
IFileFilterPtr MakeCutOffFilter(TFilterKind Kind, TDateTime CutOff);

} // namespace bh
