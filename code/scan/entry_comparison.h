#pragma once
// Comparisons of entries: with their counterparts in a saved scan (the
// folder tree's change marks and the export), and by date (duplicates).

#include <cstdint>

namespace bh {

class TIndexedFile;

// Whether an entry differs from its saved counterpart; either may be null.
bool EntryDiffersFromSaved(const TIndexedFile* current, const TIndexedFile* saved);
// The size change of an entry against its saved counterpart.
int64_t CompareEntrySizeChange(const TIndexedFile* current, const TIndexedFile* saved);
// 0 when the creation or the last-write times lie at most a minute apart,
// else the order of the last-write times (-1 or 1).
int CompareEntryDates(const TIndexedFile& a, const TIndexedFile& b);

} // namespace bh
