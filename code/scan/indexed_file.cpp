/*
 * Stores, refreshes and frees the entries of a scan tree while other threads may be reading them.
 * The class has no virtual methods: an operation that folders redefine tests IsFolder() and hands
 * over to TIndexedFolder through Self(). Names, wide values and hard-link states that do not sit
 * in the entry are kept in tables reached through GetRootFolder(), so the parent chain must be in
 * place before a field is set. Fresh data runs from Create, Reload or ResetEntry into
 * ReloadFields, which settles the allocated size first and the hard-link share after it.
 * TEntryDeleter undoes this in reverse: link registration first, then children, then the entry
 * itself.
 */
#include "scan/indexed_file.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "scan/entry_arena.h"
#include "scan/indexed_root_folder.h"
#include "scan/path_compare.h"

#include <cstring>
#include <new>
#include <vector>

namespace bh {

namespace {

// Either bit makes an entry count as compressed: in both cases the space on disk can differ from
// the file's size rounded up to allocation units.
constexpr uint32_t kCompressedBits = FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;

} // namespace

TIndexedFile::TIndexedFile(TIndexedFolder* aParent, uint32_t kindFlags, TNamePlace namePlace)
    : fParent(aParent), fFlags(kindFlags | kAllocationAttributed | kWin32ActionsSafe) {
    // Relaxed order is enough here, as no other thread can know the entry before its constructor
    // returns.
    if (namePlace == TNamePlace::InTable)
        fFlags.fetch_or(kNameInTable, std::memory_order_relaxed);
}

TIndexedFile::~TIndexedFile() = default;

TIndexedFilePtr TIndexedFile::Create(TIndexedFolder* aParent, const TFindData* findFileData,
                                     int64_t compressedSize, int64_t authoritativeAllocatedSize) {
    // Plain new, so kArenaBlock stays clear, and no name follows the entry: the name table must
    // hold it from the start.
    TIndexedFilePtr entry(new TIndexedFile(aParent, 0, TNamePlace::InTable));
    entry->ReloadEntry(findFileData, compressedSize, authoritativeAllocatedSize,
                       aParent ? aParent->GetRootFolder() : nullptr);
    return entry;
}

// aParent must be a folder within a tree, since its root and the root's arena are used without a
// check. The stored sizes are taken as they are; no file system call is made.
TIndexedFilePtr TIndexedFile::CreateStored(TIndexedFolder* aParent, const TStoredFolderFields& fields,
                                           std::string_view name) {
    TIndexedRootFolder* root = aParent->GetRootFolder();
    void* block =
        root->GetArena().Allocate(NamedBlockSize(sizeof(TIndexedFile), name), alignof(TIndexedFile));
    // The name goes in behind the bytes the entry will occupy. The constructor does not touch it,
    // but it must be there before the first GetName(), because TNamePlace::AfterEntry leaves
    // kNameInTable clear.
    PlaceName(block, sizeof(TIndexedFile), name);
    TIndexedFilePtr entry(new (block) TIndexedFile(aParent, kArenaBlock, TNamePlace::AfterEntry));
    entry->SetSize(fields.Size);
    entry->SetAllocatedSize(fields.AllocatedSize);
    entry->fLastAccessTime.store(FileTimeTicks(fields.LastAccessTime), std::memory_order_relaxed);
    entry->fCreationTime.store(FileTimeTicks(fields.CreationTime), std::memory_order_relaxed);
    entry->fLastWriteTime.store(FileTimeTicks(fields.LastWriteTime), std::memory_order_relaxed);
    entry->StoreAttributes(fields.Attributes);
    entry->SetFlag(kIsCompressed, HasOwnCompressedState(fields.Attributes));
    return entry;
}

TIndexedFolder* TIndexedFile::AsFolder() {
    return IsFolder() ? static_cast<TIndexedFolder*>(this) : nullptr;
}
const TIndexedFolder* TIndexedFile::AsFolder() const {
    return IsFolder() ? static_cast<const TIndexedFolder*>(this) : nullptr;
}

// An unchecked downcast: on a file entry the result would point at folder fields that do not
// exist, so callers test IsFolder() first.
TIndexedFolder* TIndexedFile::Self() {
    return static_cast<TIndexedFolder*>(this);
}
const TIndexedFolder* TIndexedFile::Self() const {
    return static_cast<const TIndexedFolder*>(this);
}

bool TIndexedFile::HasOwnCompressedState(uint32_t attributes) {
    return (attributes & kCompressedBits) != 0;
}

// The table is picked from the root the entry has at the time of the call. A wide value is
// therefore found again only while the entry still leads to the same root.
TWideEntryFields& TIndexedFile::WideFields() const {
    TIndexedRootFolder* root = GetRootFolder();
    return root ? root->GetWideFields() : TWideEntryFields::OfTreelessEntries();
}

void TIndexedFile::SetAllocatedSize(int64_t value) {
    constexpr int64_t kUnit = int64_t{1} << kAllocationUnitShift;
    // Three kinds of value go to the wide table: negative ones, those not a multiple of 512, and
    // those whose unit count would reach the mark itself. So 4096 is kept here as 8 units, while
    // 1000 goes to the table.
    if (value >= 0 && value % kUnit == 0 && (value >> kAllocationUnitShift) < int64_t{kWideAllocation}) {
        fAllocationUnits.store(static_cast<uint32_t>(value >> kAllocationUnitShift),
                               std::memory_order_release);
        return;
    }
    // The value first: a reader that sees the mark finds it.
    WideFields().SetAllocatedSize(this, value);
    fAllocationUnits.store(kWideAllocation, std::memory_order_release);
}

void TIndexedFile::StoreAttributes(uint32_t value) {
    uint32_t narrow = value & kAttributeMask;
    // Bits above the low 20 do not fit, and all 20 set would read as the mark.
    // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS is bit 22, so an entry carrying it always takes the
    // wide way.
    if (narrow != value || narrow == kWideAttributes) {
        WideFields().SetAttributes(this, value);
        narrow = kWideAttributes;
    }
    uint32_t word = fFlags.load(std::memory_order_relaxed);
    // This also ends the call when the old and the new value are both wide: the word keeps the
    // same mark, and the table has just been given the new value.
    if ((word & kAttributeMask) == narrow)
        return; // no locked write to a line other threads may read
    // The flags of the same word may change meanwhile: they are kept.
    while (!fFlags.compare_exchange_weak(word, (word & ~kAttributeMask) | narrow, std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
    }
}

std::string_view TIndexedFile::GetName() const {
    return HasFlag(kNameInTable) ? NameTable().Get(this) : DecodeArenaText(FollowingName());
}

// The name starts after the full object, and a folder is larger than a file. Using the file's size
// for a folder would point into the folder's own fields.
const char* TIndexedFile::FollowingName() const {
    if (IsFolder())
        return reinterpret_cast<const char*>(Self()) + sizeof(TIndexedFolder);
    return reinterpret_cast<const char*>(this) + sizeof(TIndexedFile);
}

TEntryNameTable& TIndexedFile::NameTable() const {
    TIndexedRootFolder* root = GetRootFolder();
    return root ? root->GetEntryNames() : TEntryNameTable::OfTreelessEntries();
}

void TIndexedFile::StoreName(std::string_view value) {
    // An unchanged name is not copied, so reloading an arena entry under its old name leaves the
    // name in its block and adds nothing to the table.
    if (GetName() == value)
        return;
    // The name first: a reader that sees the mark finds it. A name that
    // followed the entry stays: a reader may still hold it.
    NameTable().Set(this, value);
    SetFlag(kNameInTable, true);
}

void TIndexedFile::SetName(std::string_view value) {
    StoreName(value);
}

// The result is a fraction, not a number up to 100: 4096 bytes in a parent with 16384 allocated
// give 0.25. A file of size 0 gives 0 even if it has space allocated, and a parent total of 0 is
// caught before the division.
double TIndexedFile::GetPercentOfParent() const {
    if (IsFolder())
        return Self()->GetPercentOfParent();
    if (!fParent || GetSize() == 0)
        return 0;
    const int64_t parentAllocated = fParent->GetTotalAllocatedFolderSize();
    return parentAllocated == 0
               ? 0
               : static_cast<double>(GetAllocatedSize()) / static_cast<double>(parentAllocated);
}

void TIndexedFile::Reload(const TFindData* findFileData, int64_t compressedSize,
                          int64_t authoritativeAllocatedSize) {
    if (IsFolder())
        Self()->Reload(findFileData, compressedSize, authoritativeAllocatedSize);
    else
        ReloadEntry(findFileData, compressedSize, authoritativeAllocatedSize, GetRootFolder());
}

bool TIndexedFile::GetIsCompressed() const {
    return IsFolder() ? Self()->GetIsCompressed() : HasFlag(kIsCompressed);
}

// A file keeps no root pointer and asks its parent folder; a file without a parent has no root,
// and callers must expect null.
TIndexedRootFolder* TIndexedFile::GetRootFolder() const {
    if (IsFolder())
        return Self()->GetRootFolder();
    return fParent ? fParent->GetRootFolder() : nullptr;
}

int64_t TIndexedFile::GetPotentialReclaimableSize() const {
    if (IsFolder())
        return Self()->GetPotentialReclaimableSize();
    // Deleting one name of a hard-linked file leaves the data to the other names, so nothing is
    // counted as reclaimable.
    return GetIsHardLinked() ? 0 : GetAllocatedSize();
}

void TIndexedFile::Reset() {
    if (IsFolder())
        Self()->Reset();
    else
        ResetEntry();
}

// The copy of a file points to the same parent, so it uses the same root's tables, but it is added
// to none of the parent's lists. It is allocated with plain new even when the source lies in the
// arena.
TIndexedFilePtr TIndexedFile::Clone() const {
    if (IsFolder())
        return Self()->Clone();
    TIndexedRootFolder* root = GetRootFolder();
    TIndexedFilePtr clone(new TIndexedFile(fParent, 0, TNamePlace::InTable));
    clone->StoreName(GetName());
    clone->StoreAttributes(GetAttributes());
    clone->SetSize(GetSize());
    clone->fCreationTime.store(fCreationTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
    clone->fLastAccessTime.store(fLastAccessTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
    clone->fLastWriteTime.store(fLastWriteTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
    clone->SetFlag(kIsCompressed, HasFlag(kIsCompressed));
    clone->SetFlag(kWin32ActionsSafe, HasFlag(kWin32ActionsSafe));
    clone->SetAllocatedSize(GetAllocatedSize());
    if (root && GetIsHardLinked()) {
        auto info = root->GetHardLinkInfo(*this);
        if (info) {
            // The clone gets a state of its own with no registered entries, rather than joining
            // the source's link group. ReloadFields recognises such a state as private by its
            // empty Entries.
            auto state = std::make_unique<THardLinkState>();
            state->Identity = info->Identity;
            state->LinkCount = info->LinkCount;
            state->VerificationPending = info->VerificationPending;
            state->AllocatedSize = info->AllocatedSize;
            clone->SetFlag(kAllocationAttributed, GetAllocationAttributed());
            root->AttachPrivateState(clone.get(), std::move(state));
        }
    }
    return clone;
}

void TIndexedFile::ReloadEntry(const TFindData* findFileData, int64_t compressedSize,
                               int64_t authoritativeAllocatedSize, TIndexedRootFolder* root) {
    // The name comes before the fields because ReloadFields may build the entry's path from it.
    // Without find data the old name stays, although the other fields are cleared.
    if (findFileData)
        StoreName(findFileData->cFileName);
    ReloadFields(findFileData, compressedSize, authoritativeAllocatedSize, root);
}

// The allocated size comes from the first source that applies: the authoritative size if not
// negative, the compressed size for a compressed file, 0 for data that is recalled on access, else
// the size rounded by the root. Without a root only an authoritative size is stored and the
// previous value otherwise stays.
void TIndexedFile::ReloadFields(const TFindData* findFileData, int64_t compressedSize,
                                int64_t authoritativeAllocatedSize, TIndexedRootFolder* root) {
    bool compressed = false;
    if (findFileData) {
        SetSize(findFileData->FileSize());
        const uint32_t attributes = findFileData->dwFileAttributes;
        fLastAccessTime.store(FileTimeTicks(findFileData->ftLastAccessTime), std::memory_order_relaxed);
        fCreationTime.store(FileTimeTicks(findFileData->ftCreationTime), std::memory_order_relaxed);
        fLastWriteTime.store(FileTimeTicks(findFileData->ftLastWriteTime), std::memory_order_relaxed);
        StoreAttributes(attributes);
        // An entry without a root is not marked compressed, which lets the branches below use root
        // without testing it again.
        compressed = root && HasOwnCompressedState(attributes);
        SetFlag(kIsCompressed, compressed);
        if (authoritativeAllocatedSize >= 0) {
            SetAllocatedSize(authoritativeAllocatedSize);
        } else if (compressed && (attributes & FILE_ATTRIBUTE_COMPRESSED) &&
                   !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // Zero and the default of -1 both mean that the caller has no compressed size, so the
            // file system is asked.
            if (compressedSize > 0) {
                SetAllocatedSize(root->ByteSizeToAllocateSize(compressedSize));
            } else {
                const std::string path =
                    fParent ? JoinEntryPath(fParent->GetFullPath(), GetName()) : std::string(GetName());
                int64_t onDisk = 0;
                DWORD error = 0;
                if (QueryCompressedFileSize(path, onDisk, error)) {
                    SetAllocatedSize(root->ByteSizeToAllocateSize(onDisk));
                } else {
                    // When the query fails, the uncompressed size stands in, so the entry does not
                    // keep an allocation from before the reload.
                    SetAllocatedSize(root->ByteSizeToAllocateSize(GetSize()));
                    LogDiagnostic("TIndexedFile.Reload", "GetCompressedFileSize failed. Path=\"" + path +
                                                             "\"; Error=" + std::to_string(error) +
                                                             "; Message=\"" + SysErrorMessage(error) + "\"");
                }
            }
        } else if (compressed) {
            // What arrives here is a file with only the recall bit, or a directory with either
            // bit. The recall bit gives 0; a compressed directory gets its own size rounded.
            SetAllocatedSize((attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS)
                                 ? 0
                                 : root->ByteSizeToAllocateSize(GetSize()));
        } else if (root) {
            SetAllocatedSize(root->ByteSizeToAllocateSize(GetSize()));
        }
    } else {
        SetFlag(kIsCompressed, false);
        SetSize(0);
        SetAllocatedSize(0);
        StoreAttributes(0);
        fLastAccessTime.store(0, std::memory_order_relaxed);
        fCreationTime.store(0, std::memory_order_relaxed);
        fLastWriteTime.store(0, std::memory_order_relaxed);
    }

    if (!GetIsHardLinked() || !root)
        return;
    // The needed values are copied out, so that the steps below hold no pointer into a state that
    // may change or go away between them.
    struct TStateView {
        bool Attached = false;
        bool Private = false;
        bool Pending = false;
        uint64_t FileReference = 0;
    };
    auto view = [&] {
        return root->ReadState(this, [](const THardLinkState* state) {
            TStateView v;
            if (state) {
                v.Attached = true;
                v.Private = state->Entries.empty();
                v.Pending = state->VerificationPending;
                v.FileReference = state->Identity.FileReference;
            }
            return v;
        });
    };
    TStateView state = view();
    if (!state.Attached)
        return;
    if (state.Private) {
        // The state is looked up again under the lock, since it may have been detached after the
        // view was taken.
        std::lock_guard lock(root->fDataCriticalSection);
        if (THardLinkState* own = root->StateOfLocked(this))
            own->AllocatedSize = GetAllocatedSize();
    } else {
        // For a shared state the file system's own figure is preferred. If the query fails, the
        // allocation settled above is passed on instead.
        int64_t allocated = GetAllocatedSize();
        int64_t queried = 0;
        DWORD error = 0;
        if (QueryStandardAllocation(GetFullPath(), queried, error)) {
            allocated = queried;
            SetAllocatedSize(queried);
        }
        if (state.Pending)
            root->VerifyPendingHardLink(this);
        // Verification can change the file reference or detach the entry, so the view read before
        // it must not be used for the update.
        state = view();
        if (state.Attached)
            root->UpdatePhysicalAllocatedSize(this, state.FileReference, allocated);
    }
    // This has to come last, because the steps above stored the real allocation in the entry. An
    // entry that does not carry the allocation shows 0, so its space is not added again: of two
    // links to 8192 bytes one may hold 8192 and the other 0, while GetPhysicalAllocatedSize still
    // reads the size from the state.
    if (GetIsHardLinked() && !GetAllocationAttributed())
        SetAllocatedSize(0);
}

int64_t TIndexedFile::GetPhysicalAllocatedSize() const {
    if (GetIsHardLinked()) {
        if (TIndexedRootFolder* root = GetRootFolder()) {
            // -1 stands for no state found. A stored 0 is a valid answer and is returned, while a
            // negative size falls through to the entry's own allocation.
            int64_t size = -1;
            root->ReadState(this, [&size](const THardLinkState* state) {
                if (state)
                    size = state->AllocatedSize;
                return 0;
            });
            if (size >= 0)
                return size;
        }
    }
    return GetAllocatedSize();
}

int64_t TIndexedFile::GetDisplayAllocatedSize() const {
    return GetIsHardLinked() ? GetPhysicalAllocatedSize() : GetAllocatedSize();
}

// An entry that is not hard-linked, or has no root or state, gives a default identity. Such
// results say nothing about two files being the same; SamePhysicalFile answers that.
TPhysicalFileIdentity TIndexedFile::GetPhysicalIdentity() const {
    TIndexedRootFolder* root = GetIsHardLinked() ? GetRootFolder() : nullptr;
    if (!root)
        return {};
    return root->ReadState(
        this, [](const THardLinkState* state) { return state ? state->Identity : TPhysicalFileIdentity{}; });
}

uint16_t TIndexedFile::GetHardLinkCount() const {
    TIndexedRootFolder* root = GetIsHardLinked() ? GetRootFolder() : nullptr;
    if (!root)
        return 1;
    return root->ReadState(
        this, [](const THardLinkState* state) -> uint16_t { return state ? state->LinkCount : 1; });
}

void TIndexedFile::SetPhysicalFileIdentity(const TPhysicalFileIdentity& identity, uint16_t hardLinkCount,
                                           int64_t physicalAllocatedSize, bool allocationAttributed) {
    TIndexedRootFolder* root = GetRootFolder();
    // The old registration goes first, so that the entry does not stay in its former link group
    // when it joins a new one or becomes a file with a single name.
    if (root && GetIsHardLinked())
        root->UnregisterHardLink(this, false);
    SetFlag(kAllocationAttributed, allocationAttributed);
    if (hardLinkCount <= 1 || !root)
        return;
    // A negative size means unknown, and the entry's own allocation is registered in its place.
    if (physicalAllocatedSize < 0)
        physicalAllocatedSize = GetAllocatedSize();
    root->RegisterHardLink(this, identity.FileReference, hardLinkCount, physicalAllocatedSize);
}

bool TIndexedFile::SamePhysicalFile(const TIndexedFile* other) const {
    if (!other || !GetIsHardLinked() || !other->GetIsHardLinked())
        return false;
    TIndexedRootFolder* root = GetRootFolder();
    if (!root || root != other->GetRootFolder())
        return false;
    // Links to one file share one state object, so comparing pointers is enough. Both lookups
    // happen under one lock, so that the states cannot be swapped between them, and the null test
    // keeps two entries without a state from matching.
    std::lock_guard lock(root->fDataCriticalSection);
    THardLinkState* mine = root->StateOfLocked(this);
    return mine && mine == root->StateOfLocked(other);
}

std::string TIndexedFile::GetFullPath() const {
    if (IsFolder()) {
        const auto* folder = Self();
        if (const char* cached = folder->fFullPath.load(std::memory_order_acquire))
            return std::string(DecodeArenaText(cached));
        // Walk up to the nearest cached path, then build and cache downwards.
        std::vector<const TIndexedFolder*> chain;
        std::string base;
        for (const TIndexedFolder* f = folder; f; f = f->fParent) {
            if (const char* cached = f->fFullPath.load(std::memory_order_acquire)) {
                base = DecodeArenaText(cached);
                break;
            }
            chain.push_back(f);
        }
        // The chain was collected from the bottom up, so it is walked backwards: with "/data"
        // cached and folders a and b below it, this builds "/data/a" and then "/data/a/b", caching
        // each where the folder has a root.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const TIndexedFolder* f = *it;
            std::string path = f->fParent ? JoinEntryPath(base, f->GetName()) : std::string(f->GetName());
            if (TIndexedRootFolder* root = f->fRootFolder) {
                const char* stored = root->GetArena().StoreText(path);
                const char* expected = nullptr;
                auto& slot = const_cast<TIndexedFolder*>(f)->fFullPath;
                // The strong form is needed as there is no retry loop: a spurious failure would
                // leave expected null, and the next line would decode it. A thread that loses the
                // race continues with the winner's text, and its own copy stays in the arena.
                if (!slot.compare_exchange_strong(expected, stored, std::memory_order_acq_rel))
                    path = DecodeArenaText(expected); // another thread published it first
            }
            base = std::move(path);
        }
        return base;
    }
    return fParent ? JoinEntryPath(fParent->GetFullPath(), GetName()) : std::string(GetName());
}

std::string TIndexedFile::ComposeFullPath() const {
    std::string path;
    ComposeFullPathInto(path);
    return path;
}

void TIndexedFile::ComposeFullPathInto(std::string& path) const {
    // The names up to the nearest cached path (or the top), then one string.
    // Without a cached path the top's path is its name.
    std::string_view base;
    TUpwardNames names;
    // The walk starts at the entry itself, so a folder whose own path is cached adds no names and
    // its path is just the base.
    for (const TIndexedFile* e = this; e; e = e->fParent) {
        const char* cached = e->IsFolder() ? e->Self()->fFullPath.load(std::memory_order_acquire) : nullptr;
        if (cached) {
            base = DecodeArenaText(cached);
            break;
        }
        names.Add(e->GetName());
    }
    names.JoinInto(base, path);
}

void TIndexedFile::SetFullPath(const std::string& value) {
    TIndexedRootFolder* root = GetRootFolder();
    // Below a parent only the last component is used; the directory part of value does not move
    // the entry or change the parent's path.
    StoreName(fParent ? ExtractFileName(value) : value);
    if (IsFolder() && root)
        Self()->fFullPath.store(root->GetArena().StoreText(value), std::memory_order_release);
}

bool TIndexedFile::EndsWithItsArena() const {
    // Folders are excluded because their children must be freed, and hard-linked files because
    // they must be unregistered from the root first.
    return HasFlag(kArenaBlock) && !IsFolder() && !GetIsHardLinked();
}

bool TIndexedFile::GetWin32ActionsSafe() const {
    for (const TIndexedFile* e = this; e; e = e->fParent)
        if (!e->HasFlag(kWin32ActionsSafe))
            return false;
    return true;
}

void TIndexedFile::ResetEntry() {
    TFindData findData;
    // The disk is read before the mutation begins, so a file that is gone or cannot be read leaves
    // the entry and its parent's sums untouched.
    if (!ReadFindData(GetFullPath(), findData))
        return;
    TIndexedRootFolder* root = GetRootFolder();
    TTreeMutation mutation(TIndexedRootFolder::EpochOf(root));
    TIndexedFolder* parent = fParent;
    if (IsFolder() || !parent) {
        // A folder keeps its sizes across a reload: nothing moves in the sums.
        Reload(&findData, -1, findData.AllocationSize);
        return;
    }
    // The old figures must leave the parent's sums before Reload overwrites them, and the new ones
    // are added afterwards. A file growing from 4096 to 12288 allocated bytes takes 4096 out and
    // puts 12288 in, a net gain of 8192.
    parent->MoveChildSums(GetSize(), GetAllocatedSize(), GetPotentialReclaimableSize(), 0, -1);
    // Remembered because Reload rewrites the flag. The ancestors' compressed counts are touched
    // only when it flips, otherwise a repeated reset would count the same file again.
    const bool wasCompressed = HasFlag(kIsCompressed);
    Reload(&findData, -1, findData.AllocationSize);
    parent->MoveChildSums(GetSize(), GetAllocatedSize(), GetPotentialReclaimableSize(), 0, +1);
    const bool isCompressed = HasFlag(kIsCompressed);
    if (isCompressed && !wasCompressed)
        MarkCompressedChain(parent);
    else if (!isCompressed && wasCompressed)
        DecrementCompressedChain(parent, 1);
}

// Null and folders answer false. For the files that match, reading the contents may first have to
// bring them back from remote or offline storage.
bool IsOnlineOnlyEntry(const TIndexedFile* entry) {
    return entry && !entry->IsFolder() &&
           (entry->GetAttributes() & (FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS)) != 0;
}

// Not inlined: inlined into Clone, GCC follows the folder branch for the
// plain file entry Clone allocates (a clone is never a folder) and reports
// an out-of-bounds read that cannot happen.
[[gnu::noinline]] void TEntryDeleter::operator()(TIndexedFile* entry) const {
    Free(entry, true);
}

void TEntryDeleter::BeforeTreeEnds(TIndexedFile* entry) {
    Free(entry, false);
}

// Null is accepted. The root is fetched and the link unregistered while the entry is still whole,
// as both need its parent and flags; a folder's children go before the folder, since they reach
// the root through it.
void TEntryDeleter::Free(TIndexedFile* entry, bool releaseBlocks) {
    if (!entry)
        return;
    TIndexedRootFolder* root = entry->GetRootFolder();
    if (root && entry->GetIsHardLinked())
        root->UnregisterHardLink(entry, false);
    if (entry->IsFolder())
        static_cast<TIndexedFolder*>(entry)->FreeChildren(releaseBlocks);
    TIndexedFolder::DestroyEntry(entry, releaseBlocks);
}

} // namespace bh
