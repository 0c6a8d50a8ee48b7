/*
 * Constructing the source runs the whole duplicate search; MoveNext then hands out the found files
 * one row per call. fFirstLinks is filled in step with fGroups, so one group index serves both.
 * The group and file indexes hold the place between calls, while the base class does the cancel
 * checks and progress. Groups hold bare pointers, so the files must outlive the last row.
 */
#include "overview/duplicate_row_source.h"

#include "foundation/silent_progress_callback.h"
#include "overview/flat_file_row_source.h"
#include "scan/duplicate_links.h"
#include "scan/indexed_folder.h"

#include <algorithm>
#include <limits>

namespace bh {

TDuplicateRowSource::TDuplicateRowSource(const TScanDataExportOptions& options, IProgressCallbackPtr progress)
    : TExportRowSource(options, std::move(progress)) {
    // MoveNext fills these by position: 0 to 2 for the group, SetFileCells from 3 on, 9 for the
    // link. Moving a column means changing those indexes too.
    fColumns = {{"Duplicate Group", 16}, {"Files in Group", 16}, {"Matched By", 24},     {"File Name", 36},
                {"Full Path", 64},       {"Size", 16},           {"Allocated Size", 16}, {"Created", 20},
                {"Modified", 20},        {"Hard Link Of", 64}};
    fMatchDescription = DescribeDuplicateMatches(fOptions.DuplicateMatches);
    fSkippedOnlineOnlyFileCount = 0;
    const IProgressCallbackPtr searchProgress =
        fProgress ? fProgress : std::make_shared<TSilentProgressCallback>();
    fGroups = fOptions.Root->FindDuplicates(fOptions.DuplicateMatches, fOptions.DuplicateFileMask,
                                            searchProgress, fSkippedOnlineOnlyFileCount);
    CheckCancelled();
    fFirstLinks.reserve(fGroups.size());
    for (const auto& group : fGroups) {
        fTotalRows += static_cast<int64_t>(group.size());
        fFirstLinks.push_back(FirstLinkPositions(group));
    }
    if (fProgress) {
        fProgress->SetLine(1, "Writing duplicate files", false);
        // Above 2,147,483,647 rows the range is 10,000, the scale RowEmitted then reports in; with
        // no rows it is 1 instead of 0.
        if (fTotalRows > std::numeric_limits<int32_t>::max())
            fProgress->SetProgress(0, 10'000);
        else
            fProgress->SetProgress(0, static_cast<uint32_t>(std::max<int64_t>(fTotalRows, 1)));
    }
}

bool TDuplicateRowSource::MoveNext(std::vector<TExportCell>& row) {
    CheckCancelled();
    // A loop, so that empty groups are passed over as well. With groups of 2 and 3 files, the
    // third call finds file index 2 at the end of group 0 and goes on to group 1, file 0.
    while (fGroupIndex < fGroups.size() && fFileIndex >= fGroups[fGroupIndex].size()) {
        ++fGroupIndex;
        fFileIndex = 0;
    }
    if (fGroupIndex >= fGroups.size()) {
        row.clear();
        ReportCompleted();
        return false;
    }
    const std::vector<TIndexedFile*>& group = fGroups[fGroupIndex];
    row.resize(fColumns.size());
    row[0].SetInteger(static_cast<int64_t>(fGroupIndex) + 1);
    row[1].SetInteger(static_cast<int64_t>(group.size()));
    row[2].SetText(fMatchDescription);
    // Another name of a file listed earlier in the set: the same bytes, not a copy.
    const size_t firstLink = fFirstLinks[fGroupIndex][fFileIndex];
    // With first links 0, 1, 0 the third row gets the path of group[0] and the first two get an
    // empty text.
    row[9].SetText(firstLink != fFileIndex ? group[firstLink]->GetFullPath() : std::string());
    SetFileCells(group[fFileIndex++], false, row, 3, fUtcOffset);
    RowEmitted();
    return true;
}

std::string DescribeDuplicateMatches(TDuplicateMatches matches) {
    static constexpr std::pair<TDuplicateMatch, const char*> kWords[] = {{dmName, "name"},
                                                                         {dmSize, "size"},
                                                                         {dmContent, "content"},
                                                                         {dmExtension, "extension"},
                                                                         {dmDate, "date"}};
    std::string text;
    for (const auto& [match, word] : kWords) {
        if (!matches.Contains(match))
            continue;
        if (!text.empty())
            text += ", ";
        text += word;
    }
    return text;
}

} // namespace bh
