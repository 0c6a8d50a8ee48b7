/*
 * Walks a scanned tree with an explicit stack instead of recursion, so deep nesting uses heap
 * rather than call stack. Each entry popped is written as one line, and a folder then pushes its
 * children with their finished, already escaped paths.
 */
#include "tree_listing.h"

#include "scan/indexed_folder.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace bh {

namespace {

// The backslash is doubled so that the result stays unambiguous: a tab becomes \t, while a name
// that really holds a backslash and a t becomes \\t.
std::string EscapedName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

void WriteLine(std::FILE* file, const TIndexedFile& entry, const std::string& path) {
    const TIndexedFolder* folder = entry.AsFolder();
    const long long size = folder ? folder->GetTotalFolderSize() : entry.GetSize();
    const long long allocated = folder ? folder->GetTotalAllocatedFolderSize() : entry.GetAllocatedSize();
    std::fprintf(file, "%s\t%s\t%lld\t%lld\t%X\t%u\n", path.c_str(), folder ? "d" : "f", size, allocated,
                 entry.GetAttributes(), folder ? 1u : unsigned{entry.GetHardLinkCount()});
}

} // namespace

bool WriteTreeListing(TIndexedFolder& root, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "brenhavel-scan-bench: cannot write %s\n", path.c_str());
        return false;
    }
    struct TItem {
        TIndexedFile* Entry;
        std::string Path;
    };
    std::vector<TItem> stack{{&root, "."}};
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    while (!stack.empty()) {
        // Moved out before the pop, since the pushes below may reallocate the stack.
        TItem item = std::move(stack.back());
        stack.pop_back();
        WriteLine(file, *item.Entry, item.Path);
        TIndexedFolder* folder = item.Entry->AsFolder();
        if (!folder)
            continue;
        folder->GetChildrenSnapshot(files, folders);
        std::vector<TIndexedFile*> children(files.begin(), files.end());
        children.insert(children.end(), folders.begin(), folders.end());
        // Descending, because the stack reverses the order: with children a and b, b is pushed
        // first, so a and its whole subtree are written before b.
        std::sort(children.begin(), children.end(),
                  [](TIndexedFile* a, TIndexedFile* b) { return a->GetName() > b->GetName(); });
        const std::string prefix = item.Path == "." ? "" : item.Path + "/";
        for (TIndexedFile* child : children)
            stack.push_back({child, prefix + EscapedName(child->GetName())});
    }
    // Closing flushes the buffered lines, so a full disk may show up only here.
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "brenhavel-scan-bench: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace bh
