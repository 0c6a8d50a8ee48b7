#pragma once
// One entry of the scan tree: a file, or through TIndexedFolder a folder.
//
// Entries are 48 bytes: the name follows the entry in its block of the tree's
// arena (with its length in front), or sits in a table of the root when the
// entry was renamed or made outside the arena (TEntryNameTable); a file's
// full path is its folder's cached path and its name, and the hard-link state
// of the few hard-linked files sits in a table of the root. The allocated
// size is kept in 512-byte units and the attributes share a word with the
// flags; the rare values that do not fit sit in a table of the root
// (TWideEntryFields). Every field another thread may read is atomic.
// Entries of a tree, also those taken out of it, must not outlive its root.

#include "platform/file_time.h"
#include "platform/find_data.h"
#include "scan/entry_arena.h"
#include "scan/entry_name_table.h"
#include "scan/hard_link_state.h"
#include "scan/wide_entry_fields.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace bh {

class TIndexedFolder;
class TIndexedRootFolder;
class TIndexedFile;
struct TStoredFolderFields;

// Frees an entry (a folder with its subtree) however it was allocated.
struct TEntryDeleter {
    void operator()(TIndexedFile* entry) const;
    // The same for an entry whose tree is freed right after: a block of the
    // tree's arena is left for the arena to free whole, not handed back.
    static void BeforeTreeEnds(TIndexedFile* entry);

private:
    static void Free(TIndexedFile* entry, bool releaseBlocks);
};
using TIndexedFilePtr = std::unique_ptr<TIndexedFile, TEntryDeleter>;

class TIndexedFile {
public:
    // A file entry outside any folder list: with a parent it belongs to the
    // parent's tree (and its arena), without one it stands alone.
    static TIndexedFilePtr Create(TIndexedFolder* aParent, const TFindData* findFileData,
                                  int64_t compressedSize = -1, int64_t authoritativeAllocatedSize = -1);
    // A file as a saved scan stored it (the file's fields of `Fields`) and
    // named `name`, in none of aParent's lists, in the arena of aParent's
    // tree: a loaded scan makes them by the million.
    static TIndexedFilePtr CreateStored(TIndexedFolder* aParent, const TStoredFolderFields& fields,
                                        std::string_view name);

    ~TIndexedFile();
    TIndexedFile(const TIndexedFile&) = delete;
    TIndexedFile& operator=(const TIndexedFile&) = delete;

    bool IsFolder() const { return HasFlag(kIsFolder); }
    TIndexedFolder* AsFolder();
    const TIndexedFolder* AsFolder() const;

    // Operations a folder (and the main window's placeholder folder) redefines.
    double GetPercentOfParent() const;
    void Reload(const TFindData* findFileData, int64_t compressedSize, int64_t authoritativeAllocatedSize);
    bool GetIsCompressed() const;
    TIndexedRootFolder* GetRootFolder() const;
    int64_t GetPotentialReclaimableSize() const;
    void Reset();
    TIndexedFilePtr Clone() const;

    TIndexedFolder* GetParent() const { return fParent; }
    // The bytes of the name. For an entry of a tree they stay valid while the
    // tree lives, also after a rename; for an entry of no tree, until it changes.
    std::string_view GetName() const;
    void SetName(std::string_view value);
    uint32_t GetAttributes() const {
        const uint32_t attributes = fFlags.load(std::memory_order_acquire) & kAttributeMask;
        return attributes == kWideAttributes ? WideFields().GetAttributes(this) : attributes;
    }
    int64_t GetSize() const { return fSize.load(std::memory_order_relaxed); }
    void SetSize(int64_t value) { fSize.store(value, std::memory_order_relaxed); }
    int64_t GetAllocatedSize() const {
        const uint32_t units = fAllocationUnits.load(std::memory_order_acquire);
        return units == kWideAllocation ? WideFields().GetAllocatedSize(this)
                                        : static_cast<int64_t>(units) << kAllocationUnitShift;
    }
    void SetAllocatedSize(int64_t value);
    FILETIME GetCreationTime() const {
        return FileTimeFromTicks(fCreationTime.load(std::memory_order_relaxed));
    }
    FILETIME GetLastAccessTime() const {
        return FileTimeFromTicks(fLastAccessTime.load(std::memory_order_relaxed));
    }
    FILETIME GetLastWriteTime() const {
        return FileTimeFromTicks(fLastWriteTime.load(std::memory_order_relaxed));
    }

    // Hard links (see THardLinkState).
    bool GetIsHardLinked() const { return HasFlag(kHardLinked); }
    bool GetAllocationAttributed() const { return HasFlag(kAllocationAttributed); }
    int64_t GetDisplayAllocatedSize() const;
    int64_t GetPhysicalAllocatedSize() const;
    TPhysicalFileIdentity GetPhysicalIdentity() const;
    uint16_t GetHardLinkCount() const;
    void SetPhysicalFileIdentity(const TPhysicalFileIdentity& identity, uint16_t hardLinkCount,
                                 int64_t physicalAllocatedSize, bool allocationAttributed);
    bool SamePhysicalFile(const TIndexedFile* other) const;

    // The folder's path, "/" and the name; a root's path is its name.
    std::string GetFullPath() const;
    // The same path, built from the nearest cached one without caching any.
    std::string ComposeFullPath() const;
    // The same into `path`, whose storage is reused.
    void ComposeFullPathInto(std::string& path) const;
    // Sets the name from the path's last component (the whole path for an
    // entry without a parent); a folder also caches the path.
    void SetFullPath(const std::string& value);

    // Whether freeing the entry is no more than its block going with its
    // tree's arena: a file of the arena with no hard link.
    bool EndsWithItsArena() const;

    // True only when this entry and every ancestor can be addressed by path.
    bool GetWin32ActionsSafe() const;
    void SetWin32ActionsSafe(bool value) { SetFlag(kWin32ActionsSafe, value); }

protected:
    // The flags, above the attribute bits of the same word.
    enum : uint32_t {
        kIsFolder = 1u << 20,
        kIsCompressed = 1u << 21,
        kAllocationAttributed = 1u << 22,
        kWin32ActionsSafe = 1u << 23,
        kHardLinked = 1u << 24,
        kArenaBlock = 1u << 25,  // allocated in the root's arena
        kNameInTable = 1u << 26, // the name is in the name table, not after the entry
        kIsInitialized = 1u << 27,
        kTraversalRejected = 1u << 28,
        kInitializeCalled = 1u << 29, // a folder's listing has begun (it runs once)
        kNameInLinkPath = 1u << 30,   // a link path names the file by the name after it
        kHasOnInitialized = 1u << 31, // a folder has a callback for its listing's end
    };
    // The attributes the word keeps; all of them set marks attributes held
    // in the wide table.
    static constexpr uint32_t kAttributeMask = (1u << 20) - 1;
    static constexpr uint32_t kWideAttributes = kAttributeMask;
    // The allocated size in 512-byte units; this value marks one held in the
    // wide table.
    static constexpr int kAllocationUnitShift = 9;
    static constexpr uint32_t kWideAllocation = UINT32_MAX;

    // How the entry's name is kept: in the block after the entry (the
    // caller has placed it there, see PlaceName) or in the name table.
    enum class TNamePlace : uint8_t { AfterEntry, InTable };

    TIndexedFile(TIndexedFolder* aParent, uint32_t kindFlags, TNamePlace namePlace);

    bool HasFlag(uint32_t flag) const { return (fFlags.load(std::memory_order_acquire) & flag) != 0; }
    void SetFlag(uint32_t flag, bool value) {
        if (HasFlag(flag) == value)
            return; // no locked write to a line other threads may read
        if (value)
            fFlags.fetch_or(flag, std::memory_order_acq_rel);
        else
            fFlags.fetch_and(~flag, std::memory_order_acq_rel);
    }
    // Sets the flag; false when it was set already.
    bool TrySetFlag(uint32_t flag) { return (fFlags.fetch_or(flag, std::memory_order_acq_rel) & flag) == 0; }

    // This entry as the folder it is (only when IsFolder()).
    TIndexedFolder* Self();
    const TIndexedFolder* Self() const;

    // The file behaviour of the operations above, for a folder's own use.
    void ReloadEntry(const TFindData* findFileData, int64_t compressedSize,
                     int64_t authoritativeAllocatedSize, TIndexedRootFolder* root);
    // ReloadEntry but the name: a new entry's block holds the listed name already.
    void ReloadFields(const TFindData* findFileData, int64_t compressedSize,
                      int64_t authoritativeAllocatedSize, TIndexedRootFolder* root);
    void ResetEntry();
    // Stores a new name in the name table; a name that followed the entry
    // stays where it is.
    void StoreName(std::string_view value);
    // The table the entry's name would be kept in.
    TEntryNameTable& NameTable() const;
    // An arena block for an entry of `entrySize` bytes and its name.
    static size_t NamedBlockSize(size_t entrySize, std::string_view name) {
        return entrySize + EncodedTextSize(name);
    }
    // The encoded name after the entry in its arena block (only for an
    // entry of an arena block; still there after a rename).
    const char* FollowingName() const;
    // Writes the name after the entry of `entrySize` bytes at `block`.
    static void PlaceName(void* block, size_t entrySize, std::string_view name) {
        EncodeArenaText(static_cast<char*>(block) + entrySize, name);
    }
    static bool HasOwnCompressedState(uint32_t attributes);
    void StoreAttributes(uint32_t value);
    // The table of the values too wide for this entry's fields.
    TWideEntryFields& WideFields() const;

private:
    friend class TIndexedFolder;
    friend class TIndexedRootFolder;
    friend struct TEntryDeleter;

    TIndexedFolder* fParent;
    std::atomic<int64_t> fSize{0};
    std::atomic<uint64_t> fLastAccessTime{0};
    std::atomic<uint64_t> fCreationTime{0};
    std::atomic<uint64_t> fLastWriteTime{0};
    std::atomic<uint32_t> fAllocationUnits{0};
    std::atomic<uint32_t> fFlags; // the flags and the attributes
};

static_assert(sizeof(TIndexedFile) == 48, "a file entry keeps only what it needs");

// Entry helpers of the file search and duplicate finding.
bool IsOnlineOnlyEntry(const TIndexedFile* entry);

} // namespace bh
