/*
 * Keeps encoded names by entry address under one lock, in the arena's text or, without an arena,
 * in heap blocks the table owns and must free itself.
 */
#include "scan/entry_name_table.h"

#include "scan/entry_arena.h"

namespace bh {

namespace {

char* HeapText(std::string_view text) {
    auto* block = new char[EncodedTextSize(text)];
    EncodeArenaText(block, text);
    return block;
}

} // namespace

TEntryNameTable::~TEntryNameTable() {
    if (!fArena)
        for (auto& [entry, name] : fNames)
            delete[] name;
}

void TEntryNameTable::Set(const TIndexedFile* entry, std::string_view name) {
    // The copy is made before the lock is taken and before the old name is freed, so `name` may
    // view the entry's present name.
    const char* stored = fArena ? fArena->StoreText(name) : HeapText(name);
    std::lock_guard lock(fLock);
    const char*& slot = fNames[entry];
    if (!fArena)
        delete[] slot;
    slot = stored;
    fCount.store(fNames.size(), std::memory_order_relaxed);
}

std::string_view TEntryNameTable::Get(const TIndexedFile* entry) const {
    std::lock_guard lock(fLock);
    auto it = fNames.find(entry);
    // The view points into the stored text and outlives the lock; without an arena, a later Set or
    // Forget of the entry ends it.
    return it == fNames.end() ? std::string_view() : DecodeArenaText(it->second);
}

void TEntryNameTable::Forget(const TIndexedFile* entry) {
    if (fCount.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard lock(fLock);
    auto it = fNames.find(entry);
    if (it == fNames.end())
        return;
    if (!fArena)
        delete[] it->second;
    fNames.erase(it);
    fCount.store(fNames.size(), std::memory_order_relaxed);
}

TEntryNameTable& TEntryNameTable::OfTreelessEntries() {
    static TEntryNameTable table(nullptr);
    return table;
}

} // namespace bh
