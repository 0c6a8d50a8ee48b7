#pragma once
// The names of entries that do not hold their own after their block: an entry
// renamed after it was made (a reader on another thread may still hold the
// old name, so that stays where it is), and one made outside the tree's
// arena (a root, a clone, an entry of no tree). Such entries are few, so one
// locked table serves a tree (and one the entries of no tree); the entry
// marks its name as held here only after the name is stored, and the name
// stays until its entry goes (Forget).

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace bh {

class TEntryArena;
class TIndexedFile;

class TEntryNameTable {
public:
    // With an arena the names go to its text and stay while the tree lives,
    // also after a rename; without one each is a heap copy, freed when the
    // entry's name changes or the entry goes.
    explicit TEntryNameTable(TEntryArena* arena) : fArena(arena) {}
    ~TEntryNameTable();
    TEntryNameTable(const TEntryNameTable&) = delete;
    TEntryNameTable& operator=(const TEntryNameTable&) = delete;

    void Set(const TIndexedFile* entry, std::string_view name);
    // The entry's name; empty when none was set.
    std::string_view Get(const TIndexedFile* entry) const;
    // Drops the entry's name (before the entry is freed).
    void Forget(const TIndexedFile* entry);

    // The table of the entries of no tree.
    static TEntryNameTable& OfTreelessEntries();

private:
    TEntryArena* const fArena;
    mutable std::mutex fLock;
    std::unordered_map<const TIndexedFile*, const char*> fNames; // encoded (see DecodeArenaText)
    std::atomic<size_t> fCount{0}; // so that freeing an entry of none looks no further
};

} // namespace bh
