#include "platform/pinned_folders.h"

#include "platform/directory_path.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <dirent.h>
#include <iterator>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace bh {

TPinnedFolders::TPinnedFolders(size_t capacity, TPinCheck check) : fCapacity(capacity), fCheck(check) {}

TPinnedFolders::TKeptList::iterator TPinnedFolders::InSpan(const std::string& folder,
                                                           std::chrono::steady_clock::time_point now) {
    if (fCheck != TPinCheck::OncePerRun)
        return fKept.end();
    const auto at = fByFolder.find(folder);
    if (at == fByFolder.end())
        return fKept.end();
    const TKeptList::iterator kept = at->second;
    if (!kept->SpanOpen || now - kept->CheckedAt >= kPinRunSpan)
        return fKept.end();
    fKept.splice(fKept.begin(), fKept, kept);
    return kept;
}

namespace {

constexpr size_t kListingBufferSize = 64 * 1024;
constexpr size_t kMaxListedEntries = 32768;
// A listing takes about the time of one look-up per 350 bytes of the
// folder's size (ext4, warm); a run lists its folder once it has asked for
// half that many names, and at least:
constexpr uint64_t kListedBytesPerLookUp = 700;
constexpr uint32_t kMinAsksBeforeListing = 4;

// Kept without asking the descriptor limit; more only within it.
constexpr size_t kMinKept = 32;
constexpr size_t kMaxKept = 4096;

// A path through a pinned folder's descriptor (GetPathThroughHandle) is
// pinned from that descriptor, as a whole.
constexpr std::string_view kThroughHandle = "/proc/self/fd/";

} // namespace

const TSafeDirectoryPathPin* TPinnedFolders::PinOf(const std::string& folder) {
    const auto now = std::chrono::steady_clock::now();
    // A run: asks for one folder with no other folder asked for in between.
    const TKept* const lastAsked = fFrontAsked ? &fKept.front() : nullptr;
    fFrontAsked = false;
    if (InSpan(folder, now) != fKept.end()) {
        fRunAsks = &fKept.front() == lastAsked ? fRunAsks + 1 : 1;
        fFrontAsked = true;
        return fKept.front().Pin.get();
    }
    auto kept = UseKept(folder);
    if (kept != fKept.end() && kept->Access != TPinnedFolderAccess::Listing) {
        // Held so far only on the way to folders below it.
        Drop(kept);
        kept = fKept.end();
    }
    if (kept == fKept.end())
        kept = PinAndKeep(folder);
    if (kept == fKept.end())
        return nullptr;
    assert(kept == fKept.begin());
    return StartSpan(now);
}

TPinnedFolders::TKeptList::iterator TPinnedFolders::UseKept(std::string_view folder) {
    const auto at = fByFolder.find(folder);
    if (at == fByFolder.end())
        return fKept.end();
    const TKeptList::iterator kept = at->second;
    if (!kept->Pin->RevalidateLast()) {
        // Renamed or replaced since it was pinned.
        Drop(kept);
        return fKept.end();
    }
    fKept.splice(fKept.begin(), fKept, kept);
    return kept;
}

TPinnedFolders::TKeptList::iterator TPinnedFolders::PinAndKeep(const std::string& folder) {
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD error = ERROR_SUCCESS;
    if (folder.empty() || folder.front() != '/' || folder.starts_with(kThroughHandle)) {
        if (!TSafeDirectoryPathPin::TryCreate(folder, pin, isReparsePoint, error))
            return fKept.end();
        return Keep(folder, std::move(pin), TPinnedFolderAccess::Listing);
    }
    // The nearest kept folder above, else "/".
    TKeptList::iterator base = fKept.end();
    size_t baseLength = 0;
    for (size_t slash = folder.size(); base == fKept.end() && slash > 0;) {
        slash = folder.rfind('/', slash - 1);
        baseLength = slash == 0 ? 1 : slash;
        base = UseKept(std::string_view(folder).substr(0, baseLength));
    }
    if (base == fKept.end()) {
        if (!TSafeDirectoryPathPin::TryCreate("/", pin, isReparsePoint, error))
            return fKept.end();
        base = Keep("/", std::move(pin), TPinnedFolderAccess::Listing);
        baseLength = 1;
    }
    // Each folder below it pinned inside the one above, the last for listing.
    for (size_t start = baseLength == 1 ? 1 : baseLength + 1; start < folder.size();) {
        const size_t end = std::min(folder.find('/', start), folder.size());
        const TPinnedFolderAccess access =
            end == folder.size() ? TPinnedFolderAccess::Listing : TPinnedFolderAccess::PlaceOnly;
        if (!base->Pin->TryCreateChild(folder.substr(start, end - start).c_str(), pin, isReparsePoint, error,
                                       access))
            return fKept.end();
        base = Keep(folder.substr(0, end), std::move(pin), access);
        start = end + 1;
    }
    return base;
}

TPinnedFolders::TKeptList::iterator TPinnedFolders::Keep(std::string folder,
                                                         std::unique_ptr<TSafeDirectoryPathPin> pin,
                                                         TPinnedFolderAccess access) {
    assert(!fByFolder.contains(folder));
    // The descriptor limit is asked only once there are many.
    const size_t full = fCapacity == kPinnedFoldersByDescriptorLimit ? kMinKept : fCapacity;
    if (fKept.size() >= full)
        while (!fKept.empty() && fKept.size() >= Capacity())
            Drop(std::prev(fKept.end()));
    TKept& kept = fKept.emplace_front();
    kept.Folder = std::move(folder);
    kept.Pin = std::move(pin);
    kept.Access = access;
    fByFolder.emplace(fKept.front().Folder, fKept.begin());
    return fKept.begin();
}

void TPinnedFolders::Drop(TKeptList::iterator kept) {
    ForgetListing(*kept);
    fByFolder.erase(kept->Folder);
    fKept.erase(kept);
}

size_t TPinnedFolders::Capacity() {
    if (fCapacity == kPinnedFoldersByDescriptorLimit) {
        // A quarter of the descriptors, shared by as many threads as run at once.
        struct rlimit limit {};
        const size_t threads = std::max(1u, std::thread::hardware_concurrency());
        const size_t byLimit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                   ? static_cast<size_t>(limit.rlim_cur) / 4 / threads
                                   : kMaxKept;
        fCapacity = std::clamp(byLimit, kMinKept, kMaxKept);
    }
    return fCapacity;
}

const TSafeDirectoryPathPin* TPinnedFolders::StartSpan(std::chrono::steady_clock::time_point checkedAt) {
    TKept& kept = fKept.front();
    kept.LastSpanListed = kept.SpanOpen && kept.Listing == TListing::Listed;
    ForgetListing(kept);
    kept.SpanOpen = true;
    kept.CheckedAt = checkedAt;
    fRunAsks = 1;
    fFrontAsked = true;
    return kept.Pin.get();
}

bool TPinnedFolders::ListedFileOf(const std::string& name, uint64_t& inode) {
    if (!fFrontAsked || fCheck != TPinCheck::OncePerRun)
        return false;
    TKept& kept = fKept.front();
    if (kept.Listing == TListing::None) {
        // Looked up one by one until the run's look-ups have cost about half
        // what the listing costs: files asked for among other folders' files
        // are too few in a row for a listing to pay.
        const uint64_t folderSize = kept.Pin->GetStatus().Size;
        if (!kept.LastSpanListed &&
            fRunAsks < std::max<uint64_t>(kMinAsksBeforeListing, 2 + folderSize / kListedBytesPerLookUp))
            return false;
        kept.Listing = ListFolder() ? TListing::Listed : TListing::Failed;
        if (kept.Listing == TListing::Listed)
            BoundListings();
    }
    if (kept.Listing != TListing::Listed)
        return false;
    auto at = kept.Listed.find(name);
    if (at == kept.Listed.end())
        return false;
    inode = at->second;
    return true;
}

void TPinnedFolders::DropListing() {
    if (!fFrontAsked)
        return;
    ForgetListing(fKept.front());
    fKept.front().Listing = TListing::Failed;
}

void TPinnedFolders::ForgetListing(TKept& kept) {
    assert(fListedEntries >= kept.Listed.size());
    fListedEntries -= kept.Listed.size();
    // The map's memory goes too: a folder listed once may be kept long.
    std::unordered_map<std::string, uint64_t>().swap(kept.Listed);
    kept.Listing = TListing::None;
}

void TPinnedFolders::BoundListings() {
    for (auto kept = fKept.rbegin(); fListedEntries > kMaxListedEntries && kept != fKept.rend(); ++kept)
        if (&*kept != &fKept.front() && kept->Listing == TListing::Listed) {
            ForgetListing(*kept);
            // Listed again only when its next span finds it worth it.
            kept->Listing = TListing::Failed;
            kept->LastSpanListed = false;
        }
}

bool TPinnedFolders::ListFolder() {
    TKept& kept = fKept.front();
    ForgetListing(kept);
    const int fd = kept.Pin->GetHandle();
    if (!fListingBuffer)
        fListingBuffer.reset(new char[kListingBufferSize]);
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return false;
    size_t entries = 0;
    for (;;) {
        const ssize_t n = ::getdents64(fd, fListingBuffer.get(), kListingBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            fListedEntries += kept.Listed.size();
            return true;
        }
        if (n < 0) {
            kept.Listed.clear();
            return false;
        }
        for (ssize_t pos = 0; pos < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(fListingBuffer.get() + pos);
            pos += d->d_reclen;
            if (++entries > kMaxListedEntries) {
                kept.Listed.clear();
                return false;
            }
            // Only a regular file is opened on the listing's word; anything
            // else (or an entry of unknown type) is looked at by its name.
            if (d->d_type == DT_REG)
                kept.Listed.emplace(d->d_name, d->d_ino);
        }
    }
}

bool SplitFilePath(const std::string& path, std::string& folder, std::string& name) {
    const std::string normalized = NormalizeDirectoryPath(path);
    const size_t slash = normalized.rfind('/');
    if (normalized.empty() || normalized[0] != '/' || slash == std::string::npos ||
        slash + 1 == normalized.size())
        return false;
    folder = slash == 0 ? std::string("/") : normalized.substr(0, slash);
    name = normalized.substr(slash + 1);
    return true;
}

} // namespace bh
