#pragma once
// The fourteen development rows: each kind collects its folders in five
// builders, one per activity-age class, and one merge per kind makes the
// published row with its sub-rows: by activity (the whole row, then the five
// classes, empty ones included) or by project (all projects, the twenty
// largest, then the others in one). Two more rows explain a missing Visual
// Studio or Delphi row when their recent projects could not be read.

#include "storage/consumer_storage_builder.h"
#include "storage/consumer_storage_types.h"
#include "storage/project_markers.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bh {

class TProjectOutputRegistry;

// The five builders of one kind, indexed by activity-age class.
using TActivityClassBuilders = std::array<TConsumerStorageBuilder*, kActivityAgeClassCount>;

constexpr int kDevelopmentKindCount = cskGodotBuildArtifacts - cskCodexTempArtifacts + 1;

// The builders of the fourteen development kinds.
struct TDevelopmentBuilders {
    std::array<TActivityClassBuilders, kDevelopmentKindCount> Kinds{};

    TActivityClassBuilders& Of(TConsumerStorageKind kind) { return Kinds[kind - cskCodexTempArtifacts]; }
    const TActivityClassBuilders& Of(TConsumerStorageKind kind) const {
        return Kinds[kind - cskCodexTempArtifacts];
    }
};

// Creates the builders of classes 0 to `high` (none for a negative `high`),
// each owned by `owner` (appended in order) and carrying the kind's texts.
void CreateActivityClassBuilders(TConsumerStorageBuilderList& owner, TActivityClassBuilders& builders,
                                 int high, TConsumerStorageKind kind, const std::string& caption,
                                 const std::string& detail, const std::string& helpTitle,
                                 const std::string& helpText, TNameComparison rule = TNameComparison::Exact);
// The builders of every development kind with the catalogue's texts.
void CreateDevelopmentBuilders(TConsumerStorageBuilderList& owner, TDevelopmentBuilders& builders,
                               TNameComparison rule = TNameComparison::Exact);

struct TDevelopmentResultOptions {
    TConsumerStorageKind Kind = cskCodexTempArtifacts;
    std::string Caption;
    bool GroupByProject = false;
    bool Refreshable = false;
    std::string RefreshKey;
    std::string DetailSuffix{};
};

// The row, its caption and the grouping of each development kind.
TDevelopmentResultOptions DevelopmentResultOptionsOf(TConsumerStorageKind kind);

// Merges the kind's five builders into one row and appends it to `results`
// when it has a path or an amount. False, with nothing appended, when the
// check asked to stop. `registry` gives the captions of the projects.
bool AddDevelopmentResult(const TActivityClassBuilders& builders, const TDevelopmentResultOptions& options,
                          const TProjectOutputRegistry& registry,
                          const TConsumerStorageCancellationCheck& isCancelled,
                          const std::string& scanRootPath, std::vector<TConsumerStorageInfo>& results);

// The detail suffixes of the Visual Studio and Delphi rows.
std::string VisualStudioDetailSuffix(const std::string& failureText, int32_t lockedProfiles);
std::string DelphiDetailSuffix(const std::string& failureText);

// The rows that explain why the Visual Studio or Delphi row is missing; run
// right after that kind's merge.
void AddVisualStudioFailureRow(const TActivityClassBuilders& builders, const std::string& failureText,
                               int32_t lockedProfiles, std::vector<TConsumerStorageInfo>& results);
void AddDelphiFailureRow(const TActivityClassBuilders& builders, const std::string& failureText,
                         std::vector<TConsumerStorageInfo>& results);

} // namespace bh
