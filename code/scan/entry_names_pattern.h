#pragma once
// One mask summing up the names of a list of entries, for progress lines.

#include <span>
#include <string>

namespace bh {

class TIndexedFile;

// GetCommonFileNamePattern of the entries' names in list order; "" for none.
std::string GetEntryNamesPattern(std::span<TIndexedFile* const> entries);

} // namespace bh
