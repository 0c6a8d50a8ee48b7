#pragma once
// The plan of a permanent deletion from entries selected in the scan tree:
// every file and folder below them, each folder before its content, without
// reading the disk. Links are planned as links: nothing behind them.

#include "foundation/direct_delete_entry.h"
#include "foundation/progress_callback.h"

#include <vector>

namespace bh {

class TIndexedFile;

// The index of an item becomes the RootIndex of its entries, so the items
// must come in the order of the deletion's paths. Null items are skipped.
// Empty when the user cancelled. The caller keeps the tree from changing
// (a tree lease) while this runs.
std::vector<TDirectDeleteEntry> BuildDeleteEntriesFromSelection(const std::vector<TIndexedFile*>& items,
                                                                const IProgressCallbackPtr& progress);

} // namespace bh
