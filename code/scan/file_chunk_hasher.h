#pragma once
// Contents compared by hashed chunks: a file is cut into chunks at fixed
// places (the first 128 KiB, then 1 MiB each) and each chunk is hashed with
// XXH64 (seed 0) the first time it is needed, at most once. Two files are
// identical when their sizes and all their chunk hashes are; a comparison
// stops at the first chunk that differs.
//
// A hasher need not keep its file open: with a TOpenChunkFiles it holds a
// descriptor only while it is among the most recently read, and opens the
// file again (checking it is still the same file) when it reads next.

#include "platform/exceptions.h"
#include "platform/pinned_folders.h"
#include "platform/read_only_file.h"
#include "scan/indexed_tree_traversal.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

constexpr int64_t kFirstChunkSize = 131072;
constexpr int64_t kChunkSize = 1048576;

struct TChunkSpan {
    int64_t Start = 0;
    int64_t Length = 0;
};

// 0 for an empty file, 1 up to 128 KiB, then one more per started MiB.
int64_t ChunkCountOf(int64_t fileSize);
// Where chunk Index of a file of FileSize bytes lies.
TChunkSpan ChunkSpanOf(int64_t index, int64_t fileSize);

class EFileAccessError : public EInOutError {
public:
    EFileAccessError(std::string messageText, std::string fileName, DWORD errorCode)
        : EInOutError(std::move(messageText), errorCode), fFileName(std::move(fileName)) {}
    const char* ClassName() const noexcept override { return "EFileAccessError"; }
    const std::string& GetFileName() const { return fFileName; }
    DWORD GetWin32ErrorCode() const { return ErrorCode(); }

private:
    std::string fFileName;
};

// What content comparisons read, added up from any number of threads (for
// tests and benchmarks).
struct TChunkReadCounters {
    std::atomic<int64_t> FilesOpened{0};
    std::atomic<int64_t> ChunksRead{0};
    std::atomic<int64_t> BytesRead{0};
};

class TFileChunkHasher;

// The files of one comparison that are open at once: at most Limit, the
// least recently read closed first. Their folders are pinned in Folders
// (kept folders that looks its folders up once per span, the caller's for a
// whole pass), or in folders of its own. One thread only.
class TOpenChunkFiles {
public:
    explicit TOpenChunkFiles(size_t limit, TPinnedFolders* folders = nullptr);
    TOpenChunkFiles(const TOpenChunkFiles&) = delete;
    TOpenChunkFiles& operator=(const TOpenChunkFiles&) = delete;

    size_t GetOpenCount() const { return fOrder.size(); }
    // Closes the least recently read file other than Keep; false when none is open.
    bool CloseLeastRecent(const TFileChunkHasher* keep);

private:
    friend class TFileChunkHasher;
    void Opened(TFileChunkHasher* hasher);
    void Used(TFileChunkHasher* hasher);
    void Closed(TFileChunkHasher* hasher);

    size_t fLimit;
    // The folders of the comparison's files, each pinned once and looked up
    // again once per span.
    std::unique_ptr<TPinnedFolders> fOwnFolders;
    TPinnedFolders* fFolders;
    std::list<TFileChunkHasher*> fOrder; // most recent first
    std::unordered_map<const TFileChunkHasher*, std::list<TFileChunkHasher*>::iterator> fPositions;
};

class TFileChunkHasher {
public:
    // Opens the file and reads its size; raises EFileAccessError ("Error
    // opening file") with the Win32 code when it cannot.
    explicit TFileChunkHasher(const std::string& fileName, TOpenChunkFiles* openFiles = nullptr,
                              TChunkReadCounters* counters = nullptr);
    ~TFileChunkHasher();
    TFileChunkHasher(const TFileChunkHasher&) = delete;
    TFileChunkHasher& operator=(const TFileChunkHasher&) = delete;

    const std::string& GetFileName() const { return fFileName; }
    int64_t GetFileSize() const { return fFileSize; }
    int64_t GetChunkCount() const { return fChunkCount; }
    bool IsOpen() const { return fFile.IsOpen(); }
    void CloseFile();

    // The hash of chunk Index, read into Buffer (at least kChunkSize bytes)
    // and hashed on first use. Raises Exception "Chunk index out of bounds."
    // for an index outside the file, EFileAccessError when reading fails or
    // the file was replaced since it was first opened.
    uint64_t GetChunkHash(int64_t index, std::span<uint8_t> buffer);
    // True when both files have the same size and chunk hashes; EAbort when
    // IsCancelled (may be empty) returns true before a chunk.
    bool CompareChunks(TFileChunkHasher& other, const TIsCancelledFunc& isCancelled,
                       std::span<uint8_t> buffer);
    // CompareChunks with a buffer of its own.
    bool CompareTo(TFileChunkHasher& other, const TIsCancelledFunc& isCancelled);

private:
    DWORD TryOpen();
    void OpenFile();

    std::string fFileName;
    TOpenChunkFiles* fOpenFiles;
    TChunkReadCounters* fCounters;
    TReadOnlyFile fFile;
    int64_t fFileSize = 0;
    int64_t fChunkCount = 0;
    uint64_t fDevice = 0;
    uint64_t fInode = 0;
    bool fWasOpened = false;
    std::vector<uint64_t> fHashes;
    std::vector<bool> fHashKnown;
};

} // namespace bh
