/*
 * Finds entries below a folder in up to two passes. The first walks the tree in memory and
 * collects entries whose name or path fits; when a text is given, these become candidates that the
 * second pass reads in parallel, keeping those that contain it. Run drives both passes and sorts
 * the outcome by size, largest first. The walk fills fResult without a lock, while the parallel
 * workers share fContentMatches under a mutex and an atomic skip counter.
 */
#include "scan/file_search.h"

#include "foundation/parallel.h"
#include "foundation/size_format.h"
#include "foundation/wildcard_match.h"
#include "platform/exceptions.h"
#include "scan/content_search.h"
#include "scan/indexed_folder.h"
#include "scan/indexed_tree_traversal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>

namespace bh {

namespace {

// Bytes outside a-z pass unchanged, so non-ASCII letters in UTF-8 must match exactly, case
// included.
inline char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Whether `text` holds `pattern`, the letters a-z folded on both sides.
bool ContainsTextAscii(std::string_view text, std::string_view pattern) {
    auto hit = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                           [](char a, char b) { return FoldAscii(a) == FoldAscii(b); });
    // For an empty text std::search returns end() even when the pattern is empty, so that case is
    // accepted separately.
    return hit != text.end() || pattern.empty();
}

bool EndsWithSys(std::string_view name) {
    // The length test keeps size() - 4 from wrapping round on short names. With four characters on
    // both sides, containing means being equal, so "A.SYS" counts too.
    return name.size() >= 4 && ContainsTextAscii(name.substr(name.size() - 4), ".sys");
}

std::string FormatElapsed(std::chrono::steady_clock::duration elapsed) {
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    // Hours are not wrapped at 24. 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 =
    // 5, so "01:02:05".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// The state of one FindFilesOrFolders call.
class TFileSearch {
public:
    TFileSearch(const std::string& fileWildcard, const std::string& textSubstring,
                TSearchMatches searchMatches, const IProgressCallbackPtr& progress,
                int32_t& skippedOnlineOnlyFileCount)
        : fFileWildcard(fileWildcard), fTextSubstring(textSubstring), fSearchMatches(searchMatches),
          fProgress(progress), fSkippedOnlineOnlyFileCount(skippedOnlineOnlyFileCount) {}

    std::vector<TIndexedFile*> Run(TIndexedFolder* folder);

private:
    void ProcessFolders(TIndexedFolder* rootFolder, TFileNameMatcher matcher);
    void SearchContents();
    void SearchOne(TIndexedFile* entry, int32_t index);
    void UpdateStatus();
    bool Cancelled() const { return fProgress->HasUserCancelled(); }

    // References to the caller's arguments, so the object must not outlive the FindFilesOrFolders
    // call that creates it.
    const std::string& fFileWildcard;
    const std::string& fTextSubstring;
    const TSearchMatches fSearchMatches;
    const IProgressCallbackPtr& fProgress;
    int32_t& fSkippedOnlineOnlyFileCount;
    bool fMatchAllEntries = false;
    bool fContentSearch = false;
    // In a content search this first holds the candidates and later the files whose contents
    // matched.
    std::vector<TIndexedFile*> fResult;
    std::vector<TIndexedFile*> fContentMatches;
    std::mutex fContentMatchesLock;
    int32_t fTotalCount = 0;
    // Counted apart from fSkippedOnlineOnlyFileCount because workers add to it concurrently and
    // the caller's counter is a plain integer.
    std::atomic<int32_t> fSkippedAfterScanCount{0};
    std::chrono::steady_clock::time_point fStart;
    // Filled just before the workers start, and only for a content search; they all read the same
    // patterns.
    std::optional<TContentPatterns> fPatterns;
};

std::vector<TIndexedFile*> TFileSearch::Run(TIndexedFolder* folder) {
    fSkippedOnlineOnlyFileCount = 0;
    fMatchAllEntries = MatchesAllEntries(fFileWildcard);
    fContentSearch = !fTextSubstring.empty();
    // A negative total is clamped to 0, as the cast to size_t would turn it into a huge
    // reservation.
    if (fMatchAllEntries && !fContentSearch)
        fResult.reserve(static_cast<size_t>(std::max<int64_t>(folder->GetTotalFileNumber(), 0)));
    fStart = std::chrono::steady_clock::now();
    fProgress->SetLine(1, "Searching for files...", false);
    fProgress->SetLine(2, "Building list of files to search...", false);
    ProcessFolders(folder, nullptr);
    // A cancelled walk returns what it has found so far, unsorted.
    if (Cancelled())
        return std::move(fResult);
    if (fContentSearch)
        SearchContents();
    fProgress->SetLine(1, "Sorting search results by size", false);
    fProgress->SetLine(2, "", false);
    fProgress->SetLine(3, "", false);
    // std::sort is not stable, so files of equal size come in no particular order.
    std::sort(fResult.begin(), fResult.end(),
              [](const TIndexedFile* a, const TIndexedFile* b) { return a->GetSize() > b->GetSize(); });
    return std::move(fResult);
}

void TFileSearch::ProcessFolders(TIndexedFolder* rootFolder, TFileNameMatcher matcher) {
    if (!matcher)
        matcher = GetFileMatcher(fFileWildcard);
    // The start folder itself is never a result, and a content search takes no folders at all.
    auto onEnter = [&](TIndexedFolder* folder, int32_t) {
        if (Cancelled())
            return itwaStop;
        // A folder that does not match may still hold matching entries.
        if (folder != rootFolder && !fContentSearch && (fMatchAllEntries || matcher(*folder)))
            fResult.push_back(folder);
        return itwaContinue;
    };
    auto onFile = [&](TIndexedFile* file, int32_t) {
        if (Cancelled())
            return itwaStop;
        if (!fMatchAllEntries && !matcher(*file))
            return itwaContinue;
        // Online-only files are counted here instead of being opened later. Files ending in ".sys"
        // are left out of a content search without being counted.
        if (!fContentSearch)
            fResult.push_back(file);
        else if (IsOnlineOnlyEntry(file))
            ++fSkippedOnlineOnlyFileCount;
        else if (!EndsWithSys(file->GetName()))
            fResult.push_back(file);
        return itwaContinue;
    };
    WalkIndexedTree(
        rootFolder, onEnter, onFile, {}, [this] { return Cancelled(); }, itcaSnapshot);
}

void TFileSearch::SearchContents() {
    fProgress->SetLine(2, "Looking for file content matches", false);
    std::vector<TIndexedFile*> candidates = std::move(fResult);
    // A moved-from vector has no guaranteed contents; clearing it makes sure no candidate remains
    // as a result if the search throws.
    fResult.clear();
    // Room for every candidate up front means no push_back has to reallocate while holding the
    // lock.
    fContentMatches.reserve(candidates.size());
    fTotalCount = static_cast<int32_t>(candidates.size());
    fPatterns.emplace(fTextSubstring, fSearchMatches);
    TParallelExecutionMetrics metrics;
    try {
        TParallel<TIndexedFile*>::ParallelImmutableDynamic(
            candidates, fProgress,
            [this](TIndexedFile* const& entry, int32_t index) { SearchOne(entry, index); }, metrics, 1, -1);
    } catch (...) {
        // Skips seen before the failure still reach the caller's counter, which the normal path
        // below updates in the same way.
        fSkippedOnlineOnlyFileCount += fSkippedAfterScanCount.load();
        throw;
    }
    fSkippedOnlineOnlyFileCount += fSkippedAfterScanCount.load();
    fResult = std::move(fContentMatches);
}

void TFileSearch::UpdateStatus() {
    size_t found;
    {
        // The lock covers only the size read, so workers do not wait for each other's progress
        // output here.
        std::lock_guard lock(fContentMatchesLock);
        found = fContentMatches.size();
    }
    fProgress->SetLine(2,
                       "Looking for file content matches (" + FormatCount(static_cast<int64_t>(found)) +
                           " found) " + FormatElapsed(std::chrono::steady_clock::now() - fStart),
                       false);
}

void TFileSearch::SearchOne(TIndexedFile* entry, int32_t index) {
    if (Cancelled() || entry->IsFolder())
        return;
    UpdateStatus();
    const std::string path = entry->GetFullPath();
    fProgress->SetLine(3, path, true);
    fProgress->SetProgress(static_cast<uint32_t>(index), static_cast<uint32_t>(fTotalCount));
    int32_t errorCode = 0;
    try {
        // Zero or more means a hit. One that arrives after cancellation is dropped.
        if (FindInFile(path, *fPatterns, errorCode) >= 0 && !Cancelled()) {
            {
                std::lock_guard lock(fContentMatchesLock);
                fContentMatches.push_back(entry);
            }
            UpdateStatus();
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // A file that cannot be read is not a match; only offline files count.
        if (errorCode == static_cast<int32_t>(ERROR_CLOUD_FILE_NOT_IN_SYNC))
            fSkippedAfterScanCount.fetch_add(1);
    }
}

} // namespace

bool MatchesAllEntries(const std::string& fileWildcard) {
    return fileWildcard.empty() || fileWildcard == "*" || fileWildcard == "*.*";
}

// The matchers capture the pattern by value, so they stay valid after the caller's string is gone.
TFileNameMatcher GetFileMatcher(const std::string& fileWildcard) {
    if (MatchesAllEntries(fileWildcard))
        return [](const TIndexedFile&) { return true; };
    const bool wildcard = fileWildcard.find_first_of("*?") != std::string::npos;
    const bool path = fileWildcard.find('/') != std::string::npos;
    if (wildcard && path)
        return
            [fileWildcard](const TIndexedFile& e) { return MatchesWildcard(e.GetFullPath(), fileWildcard); };
    if (wildcard)
        return [fileWildcard](const TIndexedFile& e) { return MatchesWildcard(e.GetName(), fileWildcard); };
    if (path)
        return [fileWildcard](const TIndexedFile& e) {
            return ContainsTextAscii(e.GetFullPath(), fileWildcard);
        };
    return [fileWildcard](const TIndexedFile& e) { return ContainsTextAscii(e.GetName(), fileWildcard); };
}

std::vector<TIndexedFile*> TIndexedFolder::FindFilesOrFolders(const std::string& fileWildcard,
                                                              const std::string& textSubstring,
                                                              TSearchMatches searchMatches,
                                                              const IProgressCallbackPtr& progress,
                                                              int32_t& skippedOnlineOnlyFileCount) {
    // TFileSearch uses the callback without testing it, so a null one is refused before any work
    // starts.
    if (!progress)
        throw EArgumentException("FindFilesOrFolders needs a progress callback");
    // The temporary lives until Run has returned, which keeps its references valid throughout.
    return TFileSearch(fileWildcard, textSubstring, searchMatches, progress, skippedOnlineOnlyFileCount)
        .Run(this);
}

} // namespace bh
