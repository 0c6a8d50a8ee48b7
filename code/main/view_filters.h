#pragma once
// The view filters of the folder tree: everything, the files created or
// modified since a cut-off, the files whose names match a pattern (each of
// these three rescans with the filter given to the new scan root), or the
// difference against the comparison reference (which keeps the scan and
// hides what did not change). TViewFilters keeps the kind in force, the last
// filter of each kind and the sort the comparison view replaced, and says
// what a switch means for the tree and the ribbon; the view filter commands
// do it. UI thread only.

#include "main/folder_tree_columns.h"
#include "platform/file_time.h"
#include "scan/file_filters.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

enum TFilterKind { fkNoFilter, fkCreatedSince, fkModifiedSince, fkFileName, fkDifference };

struct TTreeSort {
    int32_t Column = ftcAllocatedSize;
    TSortDirection Direction = sdDescending;
    friend bool operator==(const TTreeSort&, const TTreeSort&) = default;
};

// What a switch finds of the window: the scan, the reference, the tree's sort and columns.
struct TViewFilterFacts {
    bool ScanShown = false;
    bool ReferenceLoaded = false;
    TTreeSort Sort;
    std::function<bool(int32_t column)> IsColumnVisible;
};

// What a switch means for the window, done in this order: the user asked for
// a filter, or the kind's button pressed, the scan rescanned with the new
// filter, the tree sorted, marked (with the caption of "Hide empty folders")
// and sorted again; then the info bar, the command states and the tree's
// paint follow the new kind.
struct TViewFilterSwitch {
    // The kind was switched.
    bool Switched = false;
    // Instead, the user is asked for a filter of the kind (a cut-off menu
    // drops down, the file-name dialog runs, a saved scan is opened).
    std::optional<TFilterKind> Ask;
    // The ribbon button that is the pressed one of the group.
    TFilterKind Pressed = fkNoFilter;
    bool Rescan = false;
    std::optional<TTreeSort> SortFirst;
    // The comparison view begins (true) or ends (false): the nodes are marked,
    // the hide button gets this caption.
    std::optional<bool> MarkDifference;
    std::string HideCaption;
    std::optional<TTreeSort> SortAfter;
};

// Whether a switch to the kind in force happens again (a cut-off chosen, a new file-name pattern).
enum class TFilterSwitch { fsWhenChanged, fsAlways };

class TViewFilters {
public:
    TFilterKind GetKind() const { return fKind; }
    bool IsDifferenceView() const { return fKind == fkDifference; }
    // The filter the next scan root gets; null without a file filter.
    const IFileFilterPtr& GetCurrentFilter() const { return fCurrentFilter; }
    const IFileFilterPtr& GetFilterOf(TFilterKind kind) const;
    // Stores the kind's last filter (it is used the next time the kind is chosen).
    void SetFilterOf(TFilterKind kind, IFileFilterPtr filter);
    const TTreeSort& GetSortBeforeComparison() const { return fSortBeforeComparison; }

    // Switches the view filter; nothing when Kind is in force and When is fsWhenChanged.
    TViewFilterSwitch SetCurrentFilter(TFilterKind kind, TFilterSwitch when, const TViewFilterFacts& facts);

private:
    TFilterKind fKind = fkNoFilter;
    IFileFilterPtr fCurrentFilter;
    IFileFilterPtr fCreatedSinceFilter;
    IFileFilterPtr fModifiedSinceFilter;
    IFileFilterPtr fFileNameFilter;
    TTreeSort fSortBeforeComparison;
};

// ---- The file-name filter --------------------------------------------------------

// "*" and "*.*" are no pattern (""); any other text stays as typed.
std::string NormalizeFileNameWildcard(const std::string& text);

struct TFileNameFilterChoice {
    IFileFilterPtr Filter;
    std::string Caption;
};

// The filter and the button's caption of two normalised patterns (an empty
// include takes every file, an empty exclude leaves none out).
TFileNameFilterChoice MakeFileNameViewFilter(const std::string& include, const std::string& exclude);
// At start: the stored include pattern alone.
TFileNameFilterChoice FileNameFilterFromOption(const std::string& wildcard);

// ---- The cut-off menus of "Created in past..." and "Modified in past.." ------------

enum TCutOffItem { coDay, coWeek, coMonth, coQuarter, coYear, coSince };
constexpr int32_t kCutOffItemCount = 6;

// "24 hours", "7 days", "30 days", "90 days", "Year", "Since".
const char* CutOffItemCaption(TCutOffItem item);
// The button's two-line caption after the choice ("Created in\npast 7 days",
// "Modified\nsince <short date>").
std::string CutOffButtonCaption(TFilterKind kind, TCutOffItem item, TDateTime since);
// The cut-off: whole days before Now, or the chosen date.
TDateTime CutOffDate(TCutOffItem item, TDateTime now, TDateTime since);
// TCreateFilter or TModifiedFilter with the cut-off.
IFileFilterPtr MakeCutOffFilter(TFilterKind kind, TDateTime cutOff);

} // namespace bh
