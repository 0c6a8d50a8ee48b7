#pragma once
// The memory of one tree's entries, names and cached paths: large chunks
// carved by bump pointers that each thread keeps for itself, so builders on
// many threads never share an allocation lock, and all freed at once with the
// tree. Text (alignment 1) has chunks of its own, so that names pack without
// padding between entries. Entry blocks handed back (entries deleted from a
// live tree) are kept by size and handed out again; text is not.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

class TEntryArena {
public:
    TEntryArena();
    ~TEntryArena();
    TEntryArena(const TEntryArena&) = delete;
    TEntryArena& operator=(const TEntryArena&) = delete;

    // `alignment` is 1 (text), 8 or 64; the block is never given back piecewise.
    void* Allocate(size_t size, size_t alignment);
    // Gives back a block of exactly the size and alignment it was allocated
    // with; text stays where it is unless it is this thread's latest.
    void Release(void* block, size_t size, size_t alignment);

    // A copy of `text` with its length in front (see DecodeArenaText).
    const char* StoreText(std::string_view text);

    uint64_t GetReservedBytes() const { return fReservedBytes.load(std::memory_order_relaxed); }

    // Gives every chunk's pages back to the system and frees the chunks; a
    // large arena's go on the pool, unwaited for, so that its owner's end
    // does not wait for them either, and those the pool has not freed when
    // the process ends are left to the kernel. For an arena that goes next:
    // none of its blocks may be touched after.
    void FreeChunks() noexcept;

private:
    struct TChunk {
        char* Start;
        size_t Size;
    };

    // `populate`: the chunk is to be faulted in ahead of its cursor.
    char* NewChunk(size_t minimumSize, char*& end, bool& populate);
    void* TakeReleased(size_t size, size_t alignment);

    const uint64_t fId;
    std::mutex fChunkLock;
    std::vector<TChunk> fChunks;
    std::atomic<uint64_t> fReservedBytes{0};
    std::mutex fReleasedLock;
    std::unordered_map<uint64_t, std::vector<void*>> fReleased;
    std::atomic<size_t> fReleasedCount{0};
};

// Length-prefixed text: an 8-bit length, or 0xFF and a 32-bit length.
size_t EncodedTextSize(std::string_view text);
void EncodeArenaText(char* destination, std::string_view text);
std::string_view DecodeArenaText(const char* encoded);

} // namespace bh
