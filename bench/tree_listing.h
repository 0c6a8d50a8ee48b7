#pragma once
// The per-entry listing of a scan tree that the scan benchmark writes with
// --tsv, whichever road built the tree: one line per entry, depth first,
// children by name (the root is "."): the path relative to the root, "d" or
// "f", the logical and the allocated size (a folder's totals), the attributes
// in hexadecimal and the link count. Tabs, line breaks and backslashes in
// names are escaped. Two scans of one volume compare line by line.

#include <string>

namespace bh {

class TIndexedFolder;

// Writes the listing of `root` to `path`; false (with a line on stderr) when
// the file cannot be written.
bool WriteTreeListing(TIndexedFolder& root, const std::string& path);

} // namespace bh
