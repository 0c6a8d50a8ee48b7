/*
 * Drives the hash table and a std::map through the same random operations and requires them to
 * agree. Sizes are compared after each step, and the contents at the end, once by key and once by
 * walking the slots. Each entry's size is the number of the step that made it, so a stale entry
 * left after a replacement shows up.
 */
#include "savedscans/saved_entry_map.h"
#include "scan/scan_fixture.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace bh {
namespace {

TEST(SavedEntryMap, AgreesWithAnOrderedMapThroughInsertsReplacementsAndErasures) {
    auto root = test::MakeRoot("/scan");
    TSavedEntryMap table;
    std::map<uint64_t, int64_t> model; // key -> size of its entry
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(7);
    auto entryOfSize = [&](int64_t size) {
        TIndexedFilePtr entry = TIndexedFile::Create(root.get(), nullptr);
        entry->SetSize(size);
        return entry;
    };
    // Few distinct keys, so that runs form, wrap around and get erased from.
    for (int step = 0; step < 20000; ++step) {
        const uint64_t key = random() % 300;
        const int64_t size = step;
        switch (random() % 4) {
        case 0: {
            TIndexedFilePtr entry = entryOfSize(size);
            const bool inserted = table.TryInsert(key, entry);
            EXPECT_EQ(inserted, !model.count(key));
            // The table takes the entry only when it inserts it; for a key already present the
            // caller keeps it.
            EXPECT_EQ(entry == nullptr, inserted);
            if (inserted)
                model[key] = size;
            break;
        }
        case 1:
            table.Put(key, entryOfSize(size));
            model[key] = size;
            break;
        default:
            EXPECT_EQ(table.Erase(key), model.erase(key) == 1);
            break;
        }
        ASSERT_EQ(table.Size(), model.size());
    }
    for (uint64_t key = 0; key < 300; ++key) {
        TIndexedFile* found = table.Find(key);
        ASSERT_EQ(found != nullptr, model.count(key) == 1) << key;
        if (found) {
            EXPECT_EQ(found->GetSize(), model[key]);
        }
    }
    // The walk finds entries that a lookup by key would miss, such as a duplicate or one left
    // behind by an erasure.
    size_t walked = 0;
    for (size_t slot = 0; slot < table.SlotCount(); ++slot)
        if (table.SlotEntry(slot)) {
            ++walked;
            EXPECT_EQ(table.SlotEntry(slot)->GetSize(), model.at(table.SlotKey(slot)));
        }
    EXPECT_EQ(walked, model.size());
    TSavedEntryMap moved = std::move(table);
    EXPECT_EQ(moved.Size(), model.size());
    // A table that was moved from has to be empty and still answer lookups.
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(1), nullptr);
}

} // namespace
} // namespace bh
