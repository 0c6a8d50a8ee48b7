#include "platform/pinned_folders.h"

#include "platform/directory_path.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <dirent.h>
#include <unistd.h>

namespace bh {

TPinnedFolders::TPinnedFolders(size_t capacity, TPinCheck check) : fCapacity(capacity), fCheck(check) {
    assert(capacity > 0);
}

bool TPinnedFolders::InRun(const std::string& folder, std::chrono::steady_clock::time_point now) const {
    return fCheck == TPinCheck::OncePerRun && fRunOpen && !fKept.empty() && fKept.front().Folder == folder &&
           now - fRunStart < kPinRunSpan;
}

namespace {

constexpr size_t kListingBufferSize = 64 * 1024;
constexpr size_t kMaxListedEntries = 32768;
// A listing takes about the time of one look-up per 350 bytes of the
// folder's size (ext4, warm); a run lists its folder once it has asked for
// half that many names, and at least:
constexpr uint64_t kListedBytesPerLookUp = 700;
constexpr uint32_t kMinAsksBeforeListing = 4;

} // namespace

const TSafeDirectoryPathPin* TPinnedFolders::PinOf(const std::string& folder) {
    const auto now = std::chrono::steady_clock::now();
    if (InRun(folder, now)) {
        ++fRunAsks;
        return fKept.front().Pin.get();
    }
    // A new run whatever comes of it: a failure below leaves no folder checked.
    fRunOpen = false;
    // A run that follows a listed run of the same folder lists it at once.
    fListAtOnce = fRunListing == TRunListing::Listed && !fKept.empty() && fKept.front().Folder == folder;
    fRunAsks = 1;
    fRunListing = TRunListing::None;
    fListed.clear();
    auto kept = std::find_if(fKept.begin(), fKept.end(), [&](const TKept& k) { return k.Folder == folder; });
    if (kept != fKept.end()) {
        if (kept->Pin->RevalidateLast()) {
            std::rotate(fKept.begin(), kept, kept + 1);
            return StartRun(now);
        }
        // Renamed or replaced since it was pinned.
        fKept.erase(kept);
    }
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD error = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(folder, pin, isReparsePoint, error))
        return nullptr;
    if (fKept.size() == fCapacity)
        fKept.pop_back();
    fKept.insert(fKept.begin(), TKept{folder, std::move(pin)});
    return StartRun(now);
}

const TSafeDirectoryPathPin* TPinnedFolders::StartRun(std::chrono::steady_clock::time_point checkedAt) {
    fRunOpen = true;
    fRunStart = checkedAt;
    return fKept.front().Pin.get();
}

bool TPinnedFolders::ListedFileOf(const std::string& name, uint64_t& inode) {
    if (!fRunOpen || fCheck != TPinCheck::OncePerRun)
        return false;
    if (fRunListing == TRunListing::None) {
        // Looked up one by one until the look-ups have cost about half what the listing costs.
        const uint64_t folderSize = fKept.front().Pin->GetStatus().Size;
        if (!fListAtOnce &&
            fRunAsks < std::max<uint64_t>(kMinAsksBeforeListing, 2 + folderSize / kListedBytesPerLookUp))
            return false;
        fRunListing = ListFolder() ? TRunListing::Listed : TRunListing::Failed;
    }
    if (fRunListing != TRunListing::Listed)
        return false;
    auto at = fListed.find(name);
    if (at == fListed.end())
        return false;
    inode = at->second;
    return true;
}

void TPinnedFolders::DropListing() {
    fRunListing = TRunListing::Failed;
    fListed.clear();
}

bool TPinnedFolders::ListFolder() {
    const int fd = fKept.front().Pin->GetHandle();
    if (!fListingBuffer)
        fListingBuffer.reset(new char[kListingBufferSize]);
    fListed.clear();
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return false;
    size_t entries = 0;
    for (;;) {
        const ssize_t n = ::getdents64(fd, fListingBuffer.get(), kListingBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return true;
        if (n < 0) {
            fListed.clear();
            return false;
        }
        for (ssize_t pos = 0; pos < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(fListingBuffer.get() + pos);
            pos += d->d_reclen;
            if (++entries > kMaxListedEntries) {
                fListed.clear();
                return false;
            }
            // Only a regular file is opened on the listing's word; anything
            // else (or an entry of unknown type) is looked at by its name.
            if (d->d_type == DT_REG)
                fListed.emplace(d->d_name, d->d_ino);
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
