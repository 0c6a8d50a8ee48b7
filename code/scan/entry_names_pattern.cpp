/*
 * Copies the names in list order and has GetCommonFileNamePattern reduce them to one mask; no
 * entry in the list may be null.
 */
#include "scan/entry_names_pattern.h"

#include "foundation/file_name_pattern.h"
#include "scan/indexed_file.h"

#include <vector>

namespace bh {

std::string GetEntryNamesPattern(std::span<TIndexedFile* const> entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const TIndexedFile* entry : entries)
        names.emplace_back(entry->GetName());
    return GetCommonFileNamePattern(names);
}

} // namespace bh
