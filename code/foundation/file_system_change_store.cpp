/*
 * Files changes in a hash map keyed by kind and both paths, so that a repeat overwrites the
 * earlier record. Taking moves the records out under the lock but sorts them after it is let go,
 * so a thread that adds does not wait for the sort.
 */
#include "foundation/file_system_change_store.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace bh {

namespace {

constexpr double kMillisecondsPerDay = 86'400'000.0;

int64_t Millisecond(TDateTime value) {
    // A TDateTime counts days; rounding to whole milliseconds makes nearly equal stamps tie, and
    // the sequence then decides.
    return std::llround(value * kMillisecondsPerDay);
}

} // namespace

size_t TFileSystemChangeKeyHash::operator()(const TFileSystemChangeKey& key) const {
    std::hash<std::string> hashName;
    size_t hash = static_cast<size_t>(key.ChangeKind) + 527;
    hash = hash * 31 + hashName(key.FileName);
    return hash * 31 + hashName(key.NewFileName);
}

void TFileSystemChangeStore::AddChange(TFileSystemChangeKind kind, const std::string& fileName,
                                       const std::string& newFileName) {
    std::lock_guard lock(fLock);
    // Numbered under the lock, so numbers follow the order of storing. Create (1), modify (2) and
    // the same create again (3) leave the modify ahead of the create.
    TFileSystemChangeRecord record{fileName, newFileName, kind, NowLocal(), ++fNextSequence};
    fStorage.insert_or_assign(TFileSystemChangeKey{kind, fileName, newFileName}, std::move(record));
}

std::vector<TFileSystemChangeRecord> TFileSystemChangeStore::TakeChanges() {
    std::vector<TFileSystemChangeRecord> records;
    {
        std::lock_guard lock(fLock);
        records.reserve(fStorage.size());
        for (auto& entry : fStorage)
            records.push_back(std::move(entry.second));
        fStorage.clear();
    }
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        int64_t msA = Millisecond(a.TimeStamp);
        int64_t msB = Millisecond(b.TimeStamp);
        return msA != msB ? msA < msB : a.Sequence < b.Sequence;
    });
    return records;
}

} // namespace bh
