#include "scan/identical_files.h"

#include "platform/debug_output.h"
#include "scan/indexed_file.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace bh {

namespace {

using THasherPtr = std::unique_ptr<TFileChunkHasher>;

void CheckAbort(const TIsCancelledFunc& isCancelled) {
    if (isCancelled && isCancelled())
        throw EAbort("Operation cancelled");
}

// A file that could not be read: noted for developers, counted when offline.
void NoteUnreadable(const Exception& e, int32_t& skippedCount) {
    OutputDebugString(e.Message());
    auto* access = dynamic_cast<const EFileAccessError*>(&e);
    if (access && access->GetWin32ErrorCode() == ERROR_CLOUD_FILE_NOT_IN_SYNC)
        ++skippedCount;
}

// The files of `hashers` (by position) grouped: buckets of equal first-chunk
// hashes in order of first appearance, then within each bucket every file
// joins the first group whose first member it equals.
std::vector<std::vector<size_t>> GroupingPass(std::vector<THasherPtr>& hashers,
                                              const TIsCancelledFunc& isCancelled,
                                              std::span<uint8_t> buffer) {
    std::unordered_map<uint64_t, size_t> bucketOfKey;
    std::vector<std::vector<size_t>> buckets;
    for (size_t i = 0; i < hashers.size(); ++i) {
        CheckAbort(isCancelled);
        if (!hashers[i])
            continue;
        const uint64_t key = hashers[i]->GetChunkCount() == 0 ? 0 : hashers[i]->GetChunkHash(0, buffer);
        auto [at, added] = bucketOfKey.try_emplace(key, buckets.size());
        if (added)
            buckets.emplace_back();
        buckets[at->second].push_back(i);
    }
    std::vector<std::vector<size_t>> groups;
    for (const auto& bucket : buckets) {
        if (bucket.size() < 2) {
            // Alone in its bucket: never read again.
            hashers[bucket.front()]->CloseFile();
            continue;
        }
        const size_t firstGroup = groups.size();
        for (size_t file : bucket) {
            CheckAbort(isCancelled);
            size_t g = firstGroup;
            for (; g < groups.size(); ++g) {
                CheckAbort(isCancelled);
                if (hashers[file]->CompareChunks(*hashers[groups[g].front()], isCancelled, buffer))
                    break;
            }
            if (g < groups.size())
                groups[g].push_back(file);
            else
                groups.push_back({file});
        }
    }
    return groups;
}

// The positions of Files with the files of each folder together, folders in
// the order they first appear: the opens of one folder then run one after
// another, and a long run of them can be looked at in one listing (a list
// in walk order stays as it is).
std::vector<size_t> OpeningOrder(std::span<TIndexedFile* const> files) {
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        order[i] = i;
    if (files.size() <= 2)
        return order;
    std::unordered_map<const TIndexedFolder*, size_t> rank;
    std::vector<size_t> rankOf(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        rankOf[i] = rank.try_emplace(files[i]->GetParent(), rank.size()).first->second;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rankOf[a] < rankOf[b]; });
    return order;
}

} // namespace

std::vector<std::vector<TIndexedFile*>> GroupIdenticalFiles(std::span<TIndexedFile* const> files,
                                                            int32_t& skippedCount,
                                                            const TIsCancelledFunc& isCancelled,
                                                            TChunkReadCounters* counters, size_t maxOpenFiles,
                                                            TPinnedFolders* folders) {
    skippedCount = 0;
    std::unique_ptr<uint8_t[]> memory(new uint8_t[kChunkSize]);
    const std::span<uint8_t> buffer(memory.get(), static_cast<size_t>(kChunkSize));
    // Declared before the hashers, which leave it when they go.
    TOpenChunkFiles openFiles(maxOpenFiles, folders);
    std::vector<THasherPtr> hashers(files.size());
    // The hashers keep the files' positions, so the order of the opens
    // changes no group.
    for (size_t i : OpeningOrder(files)) {
        CheckAbort(isCancelled);
        try {
            auto hasher = std::make_unique<TFileChunkHasher>(files[i]->GetFullPath(), &openFiles, counters);
            // The first chunk is read while the file is open anyway; a file of
            // one chunk is then never read again.
            if (hasher->GetChunkCount() > 0)
                hasher->GetChunkHash(0, buffer);
            if (hasher->GetChunkCount() <= 1)
                hasher->CloseFile();
            hashers[i] = std::move(hasher);
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& e) {
            NoteUnreadable(e, skippedCount);
        }
    }

    std::vector<std::vector<size_t>> groups;
    for (;;) {
        try {
            groups = GroupingPass(hashers, isCancelled, buffer);
            break;
        } catch (const EFileAccessError& e) {
            // That file is left out and the pass runs again; the others keep
            // the chunk hashes they have.
            NoteUnreadable(e, skippedCount);
            size_t k = 0;
            while (k < hashers.size() && !(hashers[k] && hashers[k]->GetFileName() == e.GetFileName()))
                ++k;
            if (k == hashers.size())
                throw;
            hashers[k].reset();
        }
    }

    std::vector<std::vector<TIndexedFile*>> result;
    for (const auto& group : groups) {
        if (group.size() < 2)
            continue;
        std::vector<TIndexedFile*>& identical = result.emplace_back();
        identical.reserve(group.size());
        for (size_t k : group)
            identical.push_back(files[k]);
    }
    return result;
}

} // namespace bh
