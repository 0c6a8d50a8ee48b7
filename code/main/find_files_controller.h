#pragma once
// The main window's side of the "Find Files" commands (file lists, file
// types, file search, duplicates, possible duplicates) that is not a window:
// the search histories, the criteria of a search, the result windows the
// commands reuse, the runs still reading the scan tree, and the possible
// duplicates the overview handed over. The main window owns one.

#include "apps/automatic_duplicate_types.h"
#include "foundation/user_interaction.h"
#include "platform/thread_pool.h"
#include "scan/duplicate_match.h"
#include "scan/search_match.h"
#include "session/tree_reader_lease.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// The entries of one search edit's history, newest first.
class TSearchHistory {
public:
    static constexpr size_t kMaxEntries = 20;

    // From the comma text of an option; `defaultEntry` ("" for none) when it gives none.
    void Load(std::string_view commaText, const std::string& defaultEntry);
    // Puts the text at the top: an entry equal to it without regard to case
    // goes first, entries beyond 20 are dropped. Nothing for "".
    void Remember(const std::string& text);
    const std::vector<std::string>& GetEntries() const { return fEntries; }
    std::string ToCommaText() const;

private:
    std::vector<std::string> fEntries;
};

// The ticked items of the text-search option menu.
struct TTextSearchOptions {
    bool Ascii = true;
    bool Utf8 = true;
    bool Ucs2 = true;
    bool Hex = false;
    bool CaseInsensitive = true;

    // The forms of a content search; smAnsi alone when nothing is ticked.
    TSearchMatches ToSearchMatches() const;
};

// The ticked criteria of the duplicates panel.
struct TDuplicateCriteria {
    bool FileNames = true;
    bool FileSizes = true;
    bool FileContents = false;
    bool FileDates = false;
    bool NameLike = false;
    std::string NameMask = "*.*";

    // Names, dates, sizes, contents (with sizes); names and sizes when
    // nothing is ticked.
    TDuplicateMatches ToMatches() const;
    // The trimmed mask when "Name like" is ticked, else "".
    std::string FileMask() const;
};

// The group a possible-duplicate row of the overview stands for, when the
// row is still current; -1 otherwise. `actionData` is the result generation
// and the group index as two decimal integers joined by ":".
struct TPossibleDuplicateSource {
    TAutomaticDuplicateResult Result;
    int32_t ResultGeneration = -1;
    int32_t ScanGeneration = -1;
    int32_t PresentationGeneration = -1;
};
int32_t CurrentPossibleDuplicateGroup(const TPossibleDuplicateSource& source, const std::string& actionData,
                                      int32_t scanGeneration, int32_t presentationGeneration);

class TFindFilesController {
public:
    TSearchHistory MaskHistory;
    TSearchHistory TextHistory;
    // The histories exist from the first focus of their edit on; searches
    // before that leave the options alone.
    bool MaskHistoryLoaded = false;
    bool TextHistoryLoaded = false;

    // The result windows the commands fill again (0 when there is none).
    TWindowHandle LargestFilesWindow = 0;
    TWindowHandle RecentFilesWindow = 0;
    TWindowHandle SearchResultsWindow = 0;
    // The mask of the search that SearchResultsWindow shows.
    std::string SearchResultsTag;

    // The last possible duplicates of the overview (the automatic duplicate analysis).
    TPossibleDuplicateSource PossibleDuplicates;

    // The window is going: the runs end without showing anything.
    bool Stopping = false;

    // A run that reads the scan tree (its lease holds the tree): kept until
    // it ended, so that the window can ask it to stop.
    void AddRun(const ITreeReaderLeasePtr& lease, const ITaskPtr& task);
    // Cancels every run's lease; none is waited for.
    void CancelRuns();
    // Forgets the runs that ended.
    void ReapRuns();
    size_t GetRunCount() const { return fRuns.size(); }

private:
    struct TRun {
        ITreeReaderLeasePtr Lease;
        ITaskPtr Task;
    };
    std::vector<TRun> fRuns;
};

} // namespace bh
