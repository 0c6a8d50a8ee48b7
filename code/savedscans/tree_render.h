#pragma once
// The steps the full and the delta writer share: the walk that lists a
// tree's folders and files, their keys computed on parallel slices, the
// artifact rendered in pieces with records on parallel slices, and the
// report of two entries with one key.

#include "foundation/memory_stream.h"
#include "platform/returned_pages.h"
#include "platform/stream.h"
#include "savedscans/path_hash.h"
#include "savedscans/saved_scan_header.h"
#include "scan/indexed_tree_traversal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedFolder;
class TIndexedRootFolder;

// Folders (the root first, each before its subfolders, in child order) and
// files (each folder's files in child order, folder after folder). The lists
// and the keys below live for one save only: their pages go back at once.
struct TTreeEntries {
    TReturnedPagesVector<TIndexedFolder*> Folders;
    TReturnedPagesVector<TIndexedFile*> Files;
    size_t Count() const { return Folders.size() + Files.size(); }
};

// The caller holds a stable read of the tree.
TTreeEntries CollectTreeEntries(TIndexedRootFolder& root, const TIsCancelledFunc& isCancelled);

// The 64-bit keys of the folders, then of the files, in list order.
TReturnedPagesVector<uint64_t> ComputeEntryKeys(const TTreeEntries& entries, TPathKeys pathKeys,
                                                const TIsCancelledFunc& isCancelled);

// The number of slices of `count` items: one per processor at most.
size_t SliceCount(size_t count);
// The keys of a tree's entries and the rule they were made by: the tree's
// own, except that a case-insensitive tree holding paths that differ only in
// case keeps case, so that it can be saved all the same.
struct TEntryKeys {
    TPathKeys Rule = TPathKeys::KeepCase;
    TReturnedPagesVector<uint64_t> Keys;
};
TEntryKeys ChooseEntryKeys(const TTreeEntries& entries, TPathKeys treeRule,
                           const TIsCancelledFunc& isCancelled);

// The version 11 header of a tree's artifact, written now: the root's path,
// volume and serial, the counts of the lists, the flags with the key rule's
// bit, and the identity of `Artifact` (a new one when it has none).
TScanHeader MakeTreeHeader(const TIndexedRootFolder& root, const TTreeEntries& entries, TPathKeys keys,
                           uint32_t flags, const std::string& displayName,
                           const TScanArtifactMetadata& artifact);

// Sorts keys ascending; many keys by their top byte first, then on slices.
void SortKeys(std::vector<uint64_t>& keys);

// Runs body(slice, first, last) for the slices of [0, count) at once on the
// shared pool (slice i covers i*count/n to (i+1)*count/n - 1); raises the
// first failure once every slice has ended.
void RunSlices(size_t count, const std::function<void(size_t slice, size_t first, size_t last)>& body);

// An artifact rendered in memory as pieces in file order (the header, the
// records of each slice, the trailer), so that its size is known before a
// byte is written and no piece is copied into another on its way to the file.
class TRenderedArtifact {
public:
    // A new last piece, with room for about `expected` bytes (it grows past them).
    TStream& AddPiece(size_t expected);
    // Renders `count` records on slices, each into a piece of its own, in
    // order, so the bytes never depend on the number of slices.
    // render(index, stream) writes record `index`.
    void RenderRecords(size_t count, const std::function<void(size_t index, TStream& stream)>& render,
                       const TIsCancelledFunc& isCancelled);
    int64_t GetSize() const;
    // Writes the pieces at the stream's position, checking cancellation
    // before each MiB of the whole.
    void WriteTo(TStream& out, const TIsCancelledFunc& isCancelled) const;

private:
    std::vector<std::unique_ptr<TMemoryStream>> fPieces;
};

// Raises the EStreamError that names the first two entries (folders first)
// whose key is `key`.
[[noreturn]] void RaiseKeyCollision(const TTreeEntries& entries, uint64_t key, TPathKeys keys,
                                    const TIsCancelledFunc& isCancelled);

} // namespace bh
