#include "scan/entry_arena.h"

#include "foundation/diagnostic_log.h"
#include "platform/memory_populate.h"
#include "platform/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace bh {

namespace {

constexpr size_t kChunkSize = 256 * 1024;
constexpr size_t kChunkAlignment = 64;
constexpr int kCacheSlots = 4;
// A tree past this size faults its chunks in ahead of the cursor, a step at a
// time; a small one only touches the pages it uses.
constexpr uint64_t kPopulateAfterBytes = 4 * 1024 * 1024;
// One step: a call for four pages instead of four faults, and little made
// resident beyond the cursor, where the two chunks (entries and text) of
// every thread that ends the build stay unused: half a step each on average.
constexpr size_t kPopulateStep = 16 * 1024;

// An arena of this many chunks (16 MiB) or more is freed on the pool, a few
// chunks per task.
constexpr size_t kParallelReleaseChunkCount = 64;
constexpr size_t kReleaseChunksPerTask = 8;

std::atomic<uint64_t> gNextArenaId{1};

// Chunks handed to the pool that a process still holds as it ends are left
// to the kernel: it takes a whole address space down faster than the pool
// gives it back a chunk at a time, and the pool's tasks would only contend
// with it. Never destroyed: used as the process ends.
struct TChunksAtExit {
    std::atomic<bool> ProcessEnding{false};
    std::mutex Lock;
    // The lists of the chunks left so, kept reachable to the end.
    std::vector<std::shared_ptr<const void>> Left;
};

TChunksAtExit& ChunksAtExit() {
    static auto* chunks = new TChunksAtExit;
    return *chunks;
}

void LeaveChunksToTheKernel() {
    ChunksAtExit().ProcessEnding.store(true, std::memory_order_relaxed);
}

// A thread's current chunks of one arena, for blocks and for text. Arena
// ids are never reused, so a slot of an arena that is gone is simply never
// matched again.
struct TChunkCursor {
    struct TRange {
        char* Cursor = nullptr;
        char* End = nullptr;
        char* Populated = nullptr; // faulted in up to here (End: nothing to do)
    };
    uint64_t ArenaId = 0;
    TRange Blocks{};
    TRange Text{};
    uint64_t LastUse = 0;
};

thread_local TChunkCursor tCursors[kCacheSlots];
thread_local uint64_t tUseClock = 0;

char* AlignUp(char* p, size_t alignment) {
    auto value = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((value + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1));
}

// This thread's cursors of the arena, or null.
TChunkCursor* ThreadCursors(uint64_t arenaId) {
    for (auto& slot : tCursors)
        if (slot.ArenaId == arenaId)
            return &slot;
    return nullptr;
}

uint64_t ReleasedKey(size_t size, size_t alignment) {
    return (static_cast<uint64_t>(size) << 8) | alignment;
}

} // namespace

TEntryArena::TEntryArena() : fId(gNextArenaId.fetch_add(1)) {}

TEntryArena::~TEntryArena() {
    for (const TChunk& chunk : fChunks)
        ::operator delete(chunk.Start, std::align_val_t(kChunkAlignment));
}

void TEntryArena::FreeChunks() noexcept {
    std::vector<TChunk> chunks;
    {
        std::lock_guard lock(fChunkLock);
        chunks.swap(fChunks);
    }
    auto free = [](const TChunk* first, const TChunk* last) noexcept {
        for (; first != last; ++first) {
            ReleaseMemory(first->Start, first->Size);
            ::operator delete(first->Start, std::align_val_t(kChunkAlignment));
        }
    };
    if (chunks.size() < kParallelReleaseChunkCount) {
        free(chunks.data(), chunks.data() + chunks.size());
        return;
    }
    std::shared_ptr<const std::vector<TChunk>> handed;
    try {
        handed = std::make_shared<const std::vector<TChunk>>(std::move(chunks));
    } catch (const std::bad_alloc&) {
        free(chunks.data(), chunks.data() + chunks.size());
        return;
    }
    static const bool leavesAtExit = std::atexit(LeaveChunksToTheKernel) == 0;
    (void)leavesAtExit;
    TChunksAtExit& atExit = ChunksAtExit();
    size_t next = 0;
    try {
        for (; next < handed->size(); next += kReleaseChunksPerTask) {
            const TChunk* first = handed->data() + next;
            const TChunk* last = handed->data() + std::min(next + kReleaseChunksPerTask, handed->size());
            TThreadPool::Default().Run([handed, first, last, free, &atExit] {
                for (const TChunk* chunk = first; chunk != last; ++chunk) {
                    if (atExit.ProcessEnding.load(std::memory_order_relaxed)) {
                        std::lock_guard lock(atExit.Lock);
                        atExit.Left.push_back(handed);
                        return;
                    }
                    free(chunk, chunk + 1);
                }
            });
        }
    } catch (const std::exception& e) {
        LogDiagnostic("Scan", std::string("Freeing the arena's chunks on the pool failed; the rest is "
                                          "freed here: ") +
                                  e.what());
        free(handed->data() + next, handed->data() + handed->size());
    }
}

char* TEntryArena::NewChunk(size_t minimumSize, char*& end, bool& populate) {
    size_t size = minimumSize > kChunkSize / 4 ? minimumSize + kChunkAlignment : kChunkSize;
    auto* chunk = static_cast<char*>(::operator new(size, std::align_val_t(kChunkAlignment)));
    {
        std::lock_guard lock(fChunkLock);
        fChunks.push_back({chunk, size});
    }
    // A shared chunk is written from start to end by this thread: one fault
    // per step, not one per page. A large block may be a list's room to grow.
    populate = fReservedBytes.fetch_add(size, std::memory_order_relaxed) >= kPopulateAfterBytes &&
               size == kChunkSize;
    end = chunk + size;
    return chunk;
}

void* TEntryArena::TakeReleased(size_t size, size_t alignment) {
    if (fReleasedCount.load(std::memory_order_relaxed) == 0)
        return nullptr;
    std::lock_guard lock(fReleasedLock);
    auto it = fReleased.find(ReleasedKey(size, alignment));
    if (it == fReleased.end() || it->second.empty())
        return nullptr;
    void* block = it->second.back();
    it->second.pop_back();
    fReleasedCount.fetch_sub(1, std::memory_order_relaxed);
    return block;
}

void* TEntryArena::Allocate(size_t size, size_t alignment) {
    if (alignment > 1) {
        if (void* reused = TakeReleased(size, alignment))
            return reused;
    }
    TChunkCursor* slot = nullptr;
    TChunkCursor* oldest = &tCursors[0];
    for (auto& candidate : tCursors) {
        if (candidate.ArenaId == fId) {
            slot = &candidate;
            break;
        }
        if (candidate.LastUse < oldest->LastUse)
            oldest = &candidate;
    }
    if (!slot) {
        slot = oldest;
        *slot = TChunkCursor{.ArenaId = fId};
    }
    slot->LastUse = ++tUseClock;
    TChunkCursor::TRange& range = alignment == 1 ? slot->Text : slot->Blocks;
    char* start = range.Cursor ? AlignUp(range.Cursor, alignment) : nullptr;
    if (!start || start + size > range.End) {
        char* end = nullptr;
        bool populate = false;
        char* chunk = NewChunk(size, end, populate);
        if (size > kChunkSize / 4)
            return chunk; // a large block keeps its own chunk; the cursor stays
        range.End = end;
        range.Populated = populate ? chunk : end;
        start = chunk;
    }
    range.Cursor = start + size;
    if (range.Cursor > range.Populated) {
        char* populated = std::min(AlignUp(range.Cursor, kPopulateStep), range.End);
        PopulateMemory(range.Populated, static_cast<size_t>(populated - range.Populated));
        range.Populated = populated;
    }
    return start;
}

void TEntryArena::Release(void* block, size_t size, size_t alignment) {
    if (!block || size > kChunkSize / 4)
        return;
    // This thread's latest allocation (an entry the filter refused) is taken
    // back at once, text too.
    if (TChunkCursor* slot = ThreadCursors(fId)) {
        TChunkCursor::TRange& range = alignment == 1 ? slot->Text : slot->Blocks;
        if (range.Cursor == static_cast<char*>(block) + size) {
            range.Cursor = static_cast<char*>(block);
            return;
        }
    }
    if (alignment == 1)
        return;
    std::lock_guard lock(fReleasedLock);
    fReleased[ReleasedKey(size, alignment)].push_back(block);
    fReleasedCount.fetch_add(1, std::memory_order_relaxed);
}

const char* TEntryArena::StoreText(std::string_view text) {
    auto* block = static_cast<char*>(Allocate(EncodedTextSize(text), 1));
    EncodeArenaText(block, text);
    return block;
}

// Most names are shorter than 255 bytes: one byte of length.
constexpr uint8_t kLongText = 0xFF;

size_t EncodedTextSize(std::string_view text) {
    return text.size() + (text.size() < kLongText ? 1 : 5);
}

void EncodeArenaText(char* destination, std::string_view text) {
    if (text.size() < kLongText) {
        *destination++ = static_cast<char>(text.size());
    } else {
        auto length = static_cast<uint32_t>(text.size());
        *destination = static_cast<char>(kLongText);
        std::memcpy(destination + 1, &length, 4);
        destination += 5;
    }
    if (!text.empty())
        std::memcpy(destination, text.data(), text.size());
}

std::string_view DecodeArenaText(const char* encoded) {
    if (!encoded)
        return {};
    const auto length8 = static_cast<uint8_t>(*encoded);
    if (length8 != kLongText)
        return {encoded + 1, length8};
    uint32_t length32;
    std::memcpy(&length32, encoded + 1, 4);
    return {encoded + 5, length32};
}

} // namespace bh
