/*
 * Turns the filled builders of a development kind into a result row with its breakdown.
 * CreateDevelopmentBuilders makes the builders, one for each activity age class, and they must be
 * filled before AddDevelopmentResult merges the classes that reach the category threshold and
 * splits the total by age class or by project. DevelopmentResultOptionsOf says which split a kind
 * gets and how its row is refreshed. The Visual Studio and Delphi functions report projects that
 * could not be read, either as a suffix for a row's detail or as a row of their own.
 */
#include "storage/development_rows.h"

#include "foundation/size_format.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "storage/analysis_paths.h"
#include "storage/category_publication.h"
#include "storage/consumer_storage_catalogue.h"
#include "storage/path_keys.h"
#include "storage/project_output_registry.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <memory>

namespace bh {

namespace {

// Projects shown by name; the remainder shares one row. With 23 projects the breakdown has "All
// projects", 20 names and "Other projects (3)".
constexpr size_t kProjectSubRowLimit = 20;

TConsumerStorageBreakdown SubRowOf(const TConsumerStorageInfo& info, std::string caption, bool sortBySize) {
    TConsumerStorageBreakdown row;
    row.Caption = std::move(caption);
    row.PrimaryPath = info.PrimaryPath;
    row.Paths = info.Paths;
    row.PathActivities = info.PathActivities;
    row.ExcludedPaths = info.ExcludedPaths;
    row.Amount = info.Amount;
    row.ItemCount = info.ItemCount;
    row.SortBySize = sortBySize;
    return row;
}

// Adds a path with what `source` counts for it (nothing when it counts none).
void AddCountedPath(TConsumerStorageBuilder& target, const TConsumerStorageBuilder& source,
                    const std::string& path) {
    if (const TCountedPaths::TEntry* entry = source.FindPath(path))
        target.AddPathAmount(path, entry->Amount, entry->ItemCount, entry->Activity, TPathOverlaps::Collapse);
}

TConsumerStorageBuilderPtr NewBuilder(const TConsumerStorageInfo& texts, TConsumerStorageKind kind,
                                      const std::string& caption, TNameComparison rule) {
    return std::make_unique<TConsumerStorageBuilder>(kind, caption, texts.Detail, texts.HelpTitle,
                                                     texts.HelpText, rule);
}

} // namespace

// `high` is the last class index, itself included, and is capped by the class count; slots above
// it keep what they held. `owner` owns the builders and `builders` merely points at them, so the
// list must outlive the array's use. Growing the list moves its smart pointers, not the builders.
void CreateActivityClassBuilders(TConsumerStorageBuilderList& owner, TActivityClassBuilders& builders,
                                 int high, TConsumerStorageKind kind, const std::string& caption,
                                 const std::string& detail, const std::string& helpTitle,
                                 const std::string& helpText, TNameComparison rule) {
    for (int i = 0; i <= high && i < kActivityAgeClassCount; ++i) {
        owner.push_back(
            std::make_unique<TConsumerStorageBuilder>(kind, caption, detail, helpTitle, helpText, rule));
        builders[static_cast<size_t>(i)] = owner.back().get();
    }
}

void CreateDevelopmentBuilders(TConsumerStorageBuilderList& owner, TDevelopmentBuilders& builders,
                               TNameComparison rule) {
    // Relies on the development kinds being consecutive enum values; their order there is the
    // order in which the builders are made.
    for (int k = cskCodexTempArtifacts; k <= cskGodotBuildArtifacts; ++k) {
        const auto kind = static_cast<TConsumerStorageKind>(k);
        const TConsumerStorageCategory& category = GetConsumerStorageCategory(kind);
        CreateActivityClassBuilders(owner, builders.Of(kind), kActivityAgeClassCount - 1, kind,
                                    category.Caption, category.Detail, category.HelpTitle, category.HelpText,
                                    rule);
    }
}

TDevelopmentResultOptions DevelopmentResultOptionsOf(TConsumerStorageKind kind) {
    struct TRow {
        bool ByProject;
        const char* RefreshKey; // "" when the row cannot be refreshed
    };
    // Indexed by the distance from cskCodexTempArtifacts, so the rows must follow the enum's
    // order: index 4, the fifth row, is the first one split by project. A kind outside the range
    // would read past the table, and a row left out at the end would have a null RefreshKey, which
    // the '\0' test below dereferences.
    static const TRow kRows[kDevelopmentKindCount] = {{false, ""},
                                                      {false, ""},
                                                      {false, ""},
                                                      {false, ""},
                                                      {true, "cargo"},
                                                      {true, "visual-studio"},
                                                      {true, "delphi"},
                                                      {true, "vscode-node"},
                                                      {true, "vscode-python"},
                                                      {true, "vscode-java"},
                                                      {true, "vscode-cmake"},
                                                      {true, ""},
                                                      {true, ""},
                                                      {true, ""}};
    const TRow& row = kRows[kind - cskCodexTempArtifacts];
    return {.Kind = kind,
            .Caption = GetConsumerStorageCategory(kind).Caption,
            .GroupByProject = row.ByProject,
            .Refreshable = row.RefreshKey[0] != '\0',
            .RefreshKey = row.RefreshKey};
}

// False means cancelled and nothing else; a kind without builders or with too little data gives
// true and no row. `results` is changed in the last step alone, so a stop leaves it as it was.
bool AddDevelopmentResult(const TActivityClassBuilders& builders, const TDevelopmentResultOptions& options,
                          const TProjectOutputRegistry& registry,
                          const TConsumerStorageCancellationCheck& isCancelled,
                          const std::string& scanRootPath, std::vector<TConsumerStorageInfo>& results) {
    auto stop = [&] { return isCancelled && isCancelled(); };
    const TConsumerStorageBuilder* first = builders[0];
    if (!first)
        return true;
    const TNameComparison rule = first->GetRule();
    const TConsumerStorageInfo& texts = first->GetInfo();
    TConsumerStorageBuilder merged(options.Kind, options.Caption, texts.Detail, texts.HelpTitle,
                                   texts.HelpText, rule);
    std::vector<TConsumerStorageBreakdown> subRows;

    for (size_t i = 0; i < builders.size(); ++i) {
        if (stop())
            return false;
        const TConsumerStorageBuilder* builder = builders[i];
        TConsumerStorageBreakdown classRow;
        classRow.Caption = kActivityAgeClassCaptions[i];
        classRow.Grouping = true;
        // A class below the threshold adds nothing to the merged total. In the age split it still
        // gets its row, with a caption alone: if two of five classes pass, five rows appear and
        // three of them are empty.
        if (builder && MeetsCategoryThreshold(*builder)) {
            const TConsumerStorageInfo info = builder->ToInfo();
            classRow = SubRowOf(info, kActivityAgeClassCaptions[i], false);
            classRow.Grouping = true;
            for (const std::string& path : info.Paths) {
                if (stop())
                    return false;
                // Paths are added one by one with their own amounts, because the project split
                // below looks each path up in `merged` again.
                AddCountedPath(merged, *builder, path);
            }
            for (const std::string& excluded : info.ExcludedPaths) {
                if (stop())
                    return false;
                merged.AddExcludedPath(excluded);
            }
        }
        if (!options.GroupByProject)
            subRows.push_back(std::move(classRow));
    }

    // Comes before the threshold test, so that a game engine kind too small for a row is handed to
    // the log as well.
    if (options.Kind >= cskUnityBuildArtifacts && options.Kind <= cskGodotBuildArtifacts)
        LogConsumerCategory(merged, kGameEngineCategoryLogEntry.ThresholdBytes,
                            kGameEngineCategoryLogEntry.Note, scanRootPath);
    if (!MeetsCategoryThreshold(merged))
        return true;

    TConsumerStorageInfo row = merged.ToInfo();
    if (!options.DetailSuffix.empty())
        row.Detail += "; " + options.DetailSuffix;
    row.Refreshable = options.Refreshable;
    row.RefreshKey = options.RefreshKey;

    if (options.GroupByProject) {
        // Keyed by caption under the builders' name comparison, so projects with the same caption
        // share one sub-row.
        std::map<std::string, TConsumerStorageBuilderPtr, TPathLess> projects(TPathLess{rule});
        // Paths and excluded paths are both in tree order: a path's
        // exclusions follow it directly.
        const TPathTreeOrder before{rule};
        for (const std::string& path : row.Paths) {
            std::string caption = registry.GetOutputOwnerCaption(path);
            // An output without a registered owner caption takes the name of the folder that holds
            // it: "/src/app/bin" goes to "app".
            if (caption.empty())
                caption = std::string(LastPathComponent(ExtractFileDir(path)));
            auto& project = projects[caption];
            if (!project)
                project = NewBuilder(row, options.Kind, caption, rule);
            AddCountedPath(*project, merged, path);
            // Finds the first exclusion that is not ordered before the path; the loop ends at the
            // first one outside it. For "/src/app/bin" with the exclusions "/src/app/bin/keep" and
            // "/src/app/obj/x", the first is added and the second ends the loop.
            auto excluded =
                std::lower_bound(row.ExcludedPaths.begin(), row.ExcludedPaths.end(), path, before);
            for (; excluded != row.ExcludedPaths.end() && IsSameOrBelowPath(*excluded, path, rule);
                 ++excluded)
                if (IsPathWithin(*excluded, path, rule))
                    project->AddExcludedPath(*excluded);
        }
        std::vector<TConsumerStorageBreakdown> projectRows;
        for (const auto& [caption, project] : projects)
            projectRows.push_back(SubRowOf(project->ToInfo(), caption, true));
        // Largest first, equal amounts by caption; the stable sort leaves captions that compare
        // equal in map order.
        std::stable_sort(projectRows.begin(), projectRows.end(), [](const auto& a, const auto& b) {
            if (a.Amount != b.Amount)
                return a.Amount > b.Amount;
            return CompareTextAscii(a.Caption, b.Caption) < 0;
        });
        const size_t shown = std::min(projectRows.size(), kProjectSubRowLimit);
        // Moving the first rows out leaves the vector's size as it was, so the code below can
        // still count the projects, but it must read rows from the limit onwards only.
        subRows.assign(std::make_move_iterator(projectRows.begin()),
                       std::make_move_iterator(projectRows.begin() + static_cast<ptrdiff_t>(shown)));
        if (projectRows.size() > kProjectSubRowLimit) {
            // The remaining projects are counted anew from `merged`, path by path, so that their
            // shared row carries paths, activities and exclusions just as a single project's row
            // does.
            TConsumerStorageBuilder others(options.Kind, options.Caption, row.Detail, row.HelpTitle,
                                           row.HelpText, rule);
            for (size_t i = kProjectSubRowLimit; i < projectRows.size(); ++i) {
                for (const std::string& path : projectRows[i].Paths)
                    AddCountedPath(others, merged, path);
                for (const std::string& excluded : projectRows[i].ExcludedPaths)
                    others.AddExcludedPath(excluded);
            }
            subRows.push_back(
                SubRowOf(others.ToInfo(),
                         fmt::format("Other projects ({})", projectRows.size() - kProjectSubRowLimit), true));
            subRows.back().Grouping = true;
        }
    }
    // Inserted last so that it stands ahead of the age or project rows. It carries the merged
    // totals, which are those of the row itself.
    subRows.insert(
        subRows.begin(),
        SubRowOf(row, options.GroupByProject ? std::string("All projects") : "All " + options.Caption, true));
    subRows.front().Grouping = true;
    row.Breakdowns = std::move(subRows);
    results.push_back(std::move(row));
    return true;
}

// A read failure takes precedence, and locked profiles then go unmentioned. The text has no
// closing full stop because it is meant as a DetailSuffix, which AddDevelopmentResult appends to
// the detail after "; ".
std::string VisualStudioDetailSuffix(const std::string& failureText, int32_t lockedProfiles) {
    if (!failureText.empty())
        return "some Visual Studio recent-project metadata could not be read: " + failureText;
    if (lockedProfiles > 0)
        return FormatCountOf(lockedProfiles, "Visual Studio profile is locked",
                             "Visual Studio profiles are locked") +
               "; close Visual Studio and refresh this row for complete results";
    return {};
}

// Empty failure text gives an empty suffix, which AddDevelopmentResult leaves out together with
// its separator.
std::string DelphiDetailSuffix(const std::string& failureText) {
    return failureText.empty() ? std::string()
                               : "some Delphi recent-project metadata could not be read: " + failureText;
}

namespace {

// Applies the same test to each class as AddDevelopmentResult, so a failure row is added just when
// no class could contribute to a normal row.
bool AnyBuilderPasses(const TActivityClassBuilders& builders) {
    for (const TConsumerStorageBuilder* builder : builders)
        if (builder && MeetsCategoryThreshold(*builder))
            return true;
    return false;
}

// Sets no amount and no paths, so the row carries a message alone. It is refreshable because the
// message asks the user to refresh it, and the key should equal the kind's key in
// DevelopmentResultOptionsOf.
TConsumerStorageInfo FailureRow(TConsumerStorageKind kind, const char* caption, std::string detail,
                                const TActivityClassBuilders& builders, const char* refreshKey) {
    TConsumerStorageInfo row;
    row.Kind = kind;
    row.Caption = caption;
    row.Detail = std::move(detail);
    row.HelpTitle = caption;
    row.HelpText = builders[0] ? builders[0]->GetInfo().HelpText : std::string();
    row.Refreshable = true;
    row.RefreshKey = refreshKey;
    return row;
}

} // namespace

void AddVisualStudioFailureRow(const TActivityClassBuilders& builders, const std::string& failureText,
                               int32_t lockedProfiles, std::vector<TConsumerStorageInfo>& results) {
    // Either cause is enough for the row, but one class that passes suppresses it; the suffix from
    // VisualStudioDetailSuffix can then carry the message.
    if ((lockedProfiles == 0 && failureText.empty()) || AnyBuilderPasses(builders))
        return;
    // Failure text outranks locked profiles as it does in the suffix, but here the message stands
    // alone as full sentences.
    std::string detail = !failureText.empty()
                             ? "Visual Studio recent projects could not be read: " + failureText +
                                   ". Refresh this row to try again."
                             : FormatCountOf(lockedProfiles, "Visual Studio profile is locked",
                                             "Visual Studio profiles are locked") +
                                   ". Close Visual Studio, then refresh this row.";
    results.push_back(FailureRow(cskVisualStudioBuildArtifacts, "Visual Studio build artifacts",
                                 std::move(detail), builders, "visual-studio"));
}

// Follows the same rule as the Visual Studio row, with the failure text as the single cause.
void AddDelphiFailureRow(const TActivityClassBuilders& builders, const std::string& failureText,
                         std::vector<TConsumerStorageInfo>& results) {
    if (failureText.empty() || AnyBuilderPasses(builders))
        return;
    results.push_back(FailureRow(cskDelphiBuildArtifacts, "Delphi build artifacts",
                                 "Delphi recent projects could not be read: " + failureText +
                                     ". Refresh this row to try again.",
                                 builders, "delphi"));
}

} // namespace bh
