/*
 * Holds the logic behind a file search that needs no window. TSearchHistory keeps recent entries
 * with the newest first, the option structs turn their flags into match sets with a fallback when
 * none is set, and CurrentPossibleDuplicateGroup checks that an action still refers to the results
 * at hand. TFindFilesController keeps a lease and a task for each run, so that runs can be
 * cancelled and finished ones dropped.
 */
#include "main/find_files_controller.h"

#include "foundation/comma_text.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>

namespace bh {

namespace {

// The whole text as a decimal integer, as the ordinary conversion takes it:
// an optional sign and digits, nothing else.
bool ParseWholeInteger(std::string_view text, int32_t& value) {
    // from_chars takes a minus sign but no plus sign, so the plus is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: from_chars stops quietly at the first foreign character, so "12x"
    // would otherwise pass as 12. A number too large for int32_t fails through the error code.
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

void TSearchHistory::Load(std::string_view commaText, const std::string& defaultEntry) {
    fEntries = DecodeCommaText(commaText);
    if (fEntries.empty() && !defaultEntry.empty())
        fEntries.push_back(defaultEntry);
}

void TSearchHistory::Remember(const std::string& text) {
    if (text.empty())
        return;
    auto same = std::find_if(fEntries.begin(), fEntries.end(),
                             [&](const std::string& entry) { return SameText(entry, text); });
    if (same != fEntries.end())
        fEntries.erase(same);
    // Removing the match first moves an entry instead of doubling it: a, b, c becomes b, a, c
    // after b. The new text is stored, not the old entry, and trimming below drops the oldest one.
    fEntries.insert(fEntries.begin(), text);
    if (fEntries.size() > kMaxEntries)
        fEntries.resize(kMaxEntries);
}

std::string TSearchHistory::ToCommaText() const {
    return EncodeCommaText(fEntries);
}

TSearchMatches TTextSearchOptions::ToSearchMatches() const {
    TSearchMatches matches;
    if (Ascii)
        matches.Include(smAnsi);
    if (Utf8)
        matches.Include(smUtf8);
    if (Ucs2)
        matches.Include(smUcs2);
    if (Hex)
        matches.Include(smHex);
    if (CaseInsensitive)
        matches.Include(smCaseInsensitive);
    return matches.IsEmpty() ? TSearchMatches{smAnsi} : matches;
}

TDuplicateMatches TDuplicateCriteria::ToMatches() const {
    TDuplicateMatches matches;
    if (FileNames)
        matches.Include(dmName);
    if (FileDates)
        matches.Include(dmDate);
    if (FileSizes)
        matches.Include(dmSize);
    if (FileContents) {
        // Comparing contents brings in the size as well, even when FileSizes is off.
        matches.Include(dmContent);
        matches.Include(dmSize);
    }
    return matches.IsEmpty() ? TDuplicateMatches{dmName, dmSize} : matches;
}

std::string TDuplicateCriteria::FileMask() const {
    return NameLike ? Trim(NameMask) : std::string();
}

int32_t CurrentPossibleDuplicateGroup(const TPossibleDuplicateSource& source, const std::string& actionData,
                                      int32_t scanGeneration, int32_t presentationGeneration) {
    const size_t colon = actionData.find(':');
    int32_t generation = 0, group = 0;
    // The text has the form "generation:group", such as "7:2". A missing colon, an empty part or a
    // second colon gives -1.
    if (colon == std::string::npos || colon == 0 ||
        !ParseWholeInteger(std::string_view(actionData).substr(0, colon), generation) ||
        !ParseWholeInteger(std::string_view(actionData).substr(colon + 1), group))
        return -1;
    // "7:2" holds only while the result's generation is 7 and it has at least three groups. The
    // scan and presentation generations must match too, or the number could name a group of
    // outdated results.
    if (generation != source.ResultGeneration || group < 0 ||
        static_cast<size_t>(group) >= source.Result.Groups.size() ||
        source.ScanGeneration != scanGeneration || source.PresentationGeneration != presentationGeneration)
        return -1;
    return group;
}

void TFindFilesController::AddRun(const ITreeReaderLeasePtr& lease, const ITaskPtr& task) {
    ReapRuns();
    // A null task is not stored, since ReapRuns calls Wait on each run's task unchecked.
    if (task)
        fRuns.push_back({lease, task});
}

void TFindFilesController::CancelRuns() {
    // Cancelling leaves the runs in the list; ReapRuns removes them later.
    for (const TRun& run : fRuns)
        if (run.Lease)
            run.Lease->Cancel();
}

void TFindFilesController::ReapRuns() {
    std::erase_if(fRuns, [](const TRun& run) {
        try {
            return run.Task->Wait(0);
        } catch (...) {
            // A wait that throws also drops the run, and the exception stops here, so one failed
            // task cannot keep AddRun from adding the next.
            return true;
        }
    });
}

} // namespace bh
