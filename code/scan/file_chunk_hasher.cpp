/*
 * Hashes a file chunk by chunk on demand and caches the results, so a later comparison of the same
 * file reuses them. GetChunkHash is the centre: it answers from the cache, or makes sure the file
 * is open, reads the span and stores its hash. Hashers sharing a TOpenChunkFiles enter its list
 * after opening and leave it on closing, so opening one may close another. That list holds raw
 * pointers and is called back from the hashers' destructors, so it must outlive them.
 */
#include "scan/file_chunk_hasher.h"

#include "scan/file_read_failure.h"

#include <chrono>
#include <memory>
#include <thread>
#include <xxhash.h>

namespace bh {

int64_t ChunkCountOf(int64_t fileSize) {
    if (fileSize <= 0)
        return 0;
    if (fileSize <= kFirstChunkSize)
        return 1;
    // The -1 keeps an exactly filled last chunk from counting twice: 1179648 bytes (131072 +
    // 1048576) give 1048575 / 1048576 + 2 = 2, and one byte more gives 3.
    return (fileSize - kFirstChunkSize - 1) / kChunkSize + 2;
}

TChunkSpan ChunkSpanOf(int64_t index, int64_t fileSize) {
    if (index == 0)
        return {0, std::min(fileSize, kFirstChunkSize)};
    // Expects an index below ChunkCountOf(fileSize), or the length turns negative. For 1179649
    // bytes, index 2 starts at 1179648 and is 1 byte long.
    const int64_t start = kFirstChunkSize + (index - 1) * kChunkSize;
    return {start, std::min(kChunkSize, fileSize - start)};
}

TOpenChunkFiles::TOpenChunkFiles(size_t limit, TPinnedFolders* folders) : fLimit(limit), fFolders(folders) {
    if (!fFolders) {
        fOwnFolders =
            std::make_unique<TPinnedFolders>(kPinnedFoldersByDescriptorLimit, TPinCheck::OncePerRun);
        fFolders = fOwnFolders.get();
    }
}

bool TOpenChunkFiles::CloseLeastRecent(const TFileChunkHasher* keep) {
    // CloseFile erases the list node the iterator stands on, so the loop must return right after
    // it and not step on.
    for (auto it = fOrder.rbegin(); it != fOrder.rend(); ++it)
        if (*it != keep) {
            (*it)->CloseFile(); // calls Closed, which erases it
            return true;
        }
    return false;
}

void TOpenChunkFiles::Opened(TFileChunkHasher* hasher) {
    fOrder.push_front(hasher);
    fPositions[hasher] = fOrder.begin();
    // The file just opened is spared even when it alone exceeds the limit, so a limit of 0 still
    // leaves one file open.
    while (fOrder.size() > fLimit && CloseLeastRecent(hasher)) {
    }
}

void TOpenChunkFiles::Used(TFileChunkHasher* hasher) {
    auto at = fPositions.find(hasher);
    // splice relinks the node without invalidating its iterator, so fPositions needs no update.
    if (at != fPositions.end())
        fOrder.splice(fOrder.begin(), fOrder, at->second);
}

void TOpenChunkFiles::Closed(TFileChunkHasher* hasher) {
    auto at = fPositions.find(hasher);
    if (at == fPositions.end())
        return;
    fOrder.erase(at->second);
    fPositions.erase(at);
}

namespace {
// Only sleeps count as waits, so a hasher sleeps at most 1000 * 5 ms = 5 s per open before it
// reports the failure.
constexpr int kDescriptorWaits = 1000;
constexpr int kDescriptorWaitMs = 5;
} // namespace

TFileChunkHasher::TFileChunkHasher(const std::string& fileName, TOpenChunkFiles* openFiles,
                                   TChunkReadCounters* counters)
    : fFileName(fileName), fOpenFiles(openFiles), fCounters(counters) {
    OpenFile();
}

TFileChunkHasher::~TFileChunkHasher() {
    CloseFile();
}

void TFileChunkHasher::CloseFile() {
    // Size, identity and cached hashes survive the close, so known chunks can still be answered
    // without a descriptor.
    if (!fFile.IsOpen())
        return;
    fFile.Close();
    if (fOpenFiles)
        fOpenFiles->Closed(this);
}

DWORD TFileChunkHasher::TryOpen() {
    return fOpenFiles ? fFile.Open(fFileName, *fOpenFiles->fFolders, rpRandom)
                      : fFile.Open(fFileName, rpRandom);
}

void TFileChunkHasher::OpenFile() {
    DWORD e = TryOpen();
    // Out of descriptors: give one of this comparison's back and try again;
    // when it holds none, other comparisons will soon give theirs back, so
    // wait a little rather than let the file drop out of its group.
    for (int waits = 0; e == ERROR_TOO_MANY_OPEN_FILES && waits < kDescriptorWaits;) {
        if (!fOpenFiles || !fOpenFiles->CloseLeastRecent(this)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kDescriptorWaitMs));
            ++waits;
        }
        e = TryOpen();
    }
    if (e != ERROR_SUCCESS)
        throw EFileAccessError(FileFailureMessage("Error opening file", fFileName, e), fFileName, e);
    // A reopened file must match the first one in device, inode and size, or hashes of two
    // different files would mix in one cache.
    if (fWasOpened &&
        (fFile.GetDevice() != fDevice || fFile.GetInode() != fInode || fFile.GetSize() != fFileSize)) {
        // Not the file whose chunks were hashed: it is gone from this path.
        fFile.Close();
        throw EFileAccessError(FileFailureMessage("Error opening file", fFileName, ERROR_FILE_NOT_FOUND),
                               fFileName, ERROR_FILE_NOT_FOUND);
    }
    // Recorded on the first open only; later opens are checked against these values.
    if (!fWasOpened) {
        fWasOpened = true;
        fDevice = fFile.GetDevice();
        fInode = fFile.GetInode();
        fFileSize = fFile.GetSize();
        fChunkCount = ChunkCountOf(fFileSize);
    }
    // Reopens count too, so FilesOpened can exceed the number of files compared.
    if (fCounters)
        fCounters->FilesOpened.fetch_add(1, std::memory_order_relaxed);
    // Comes last, so a failed open never leaves this hasher in the list. The limit may be exceeded
    // by one until Opened has closed another file.
    if (fOpenFiles)
        fOpenFiles->Opened(this);
}

uint64_t TFileChunkHasher::GetChunkHash(int64_t index, std::span<uint8_t> buffer) {
    if (index < 0 || index >= fChunkCount)
        throw Exception("Chunk index out of bounds.");
    const size_t slot = static_cast<size_t>(index);
    // The cache is asked before the buffer is checked or the file opened. fHashKnown grows on
    // demand and may be shorter than fChunkCount, hence the size test.
    if (slot < fHashKnown.size() && fHashKnown[slot])
        return fHashes[slot];
    if (buffer.size() < static_cast<size_t>(kChunkSize))
        throw EArgumentException("The chunk buffer is too small");
    if (fFile.IsOpen()) {
        if (fOpenFiles)
            fOpenFiles->Used(this);
    } else {
        OpenFile();
    }
    const TChunkSpan span = ChunkSpanOf(index, fFileSize);
    size_t got = 0;
    if (DWORD e = fFile.ReadAt(span.Start, buffer.data(), static_cast<size_t>(span.Length), got))
        throw EFileAccessError(FileFailureMessage("Error reading file", fFileName, e), fFileName, e);
    // A partial chunk is refused, as its hash would otherwise be cached as that of the whole span.
    if (static_cast<int64_t>(got) < span.Length)
        throw EFileAccessError("Short read comparing file: " + fFileName + ". Expected " +
                                   std::to_string(span.Length) + " bytes, received " + std::to_string(got) +
                                   ".",
                               fFileName, ERROR_HANDLE_EOF);
    const uint64_t hash = XXH64(buffer.data(), got, 0);
    if (fCounters) {
        fCounters->ChunksRead.fetch_add(1, std::memory_order_relaxed);
        fCounters->BytesRead.fetch_add(static_cast<int64_t>(got), std::memory_order_relaxed);
    }
    // Both vectors grow only as far as the highest chunk read: reading chunk 3 first makes them 4
    // long, with 0 to 2 marked unknown.
    if (slot >= fHashKnown.size()) {
        fHashes.resize(slot + 1);
        fHashKnown.resize(slot + 1);
    }
    fHashes[slot] = hash;
    fHashKnown[slot] = true;
    return hash;
}

bool TFileChunkHasher::CompareChunks(TFileChunkHasher& other, const TIsCancelledFunc& isCancelled,
                                     std::span<uint8_t> buffer) {
    if (fFileSize != other.fFileSize || fChunkCount != other.fChunkCount)
        return false;
    // Two empty files have no chunks and compare equal without a read. Both hashers can share the
    // buffer because each hash is returned by value before the next read overwrites it.
    for (int64_t i = 0; i < fChunkCount; ++i) {
        if (isCancelled && isCancelled())
            throw EAbort("Operation cancelled");
        if (GetChunkHash(i, buffer) != other.GetChunkHash(i, buffer))
            return false;
    }
    return true;
}

bool TFileChunkHasher::CompareTo(TFileChunkHasher& other, const TIsCancelledFunc& isCancelled) {
    // Plain new[] leaves the bytes uninitialised; std::make_unique would zero 1 MiB that the reads
    // overwrite anyway.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunkSize]);
    return CompareChunks(other, isCancelled, {buffer.get(), static_cast<size_t>(kChunkSize)});
}

} // namespace bh
