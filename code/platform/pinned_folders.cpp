#include "platform/pinned_folders.h"

#include "platform/directory_path.h"

#include <algorithm>
#include <cassert>

namespace bh {

TPinnedFolders::TPinnedFolders(size_t capacity, TPinCheck check) : fCapacity(capacity), fCheck(check) {
    assert(capacity > 0);
}

bool TPinnedFolders::InRun(const std::string& folder, std::chrono::steady_clock::time_point now) const {
    return fCheck == TPinCheck::OncePerRun && fRunOpen && !fKept.empty() && fKept.front().Folder == folder &&
           now - fRunStart < kPinRunSpan;
}

const TSafeDirectoryPathPin* TPinnedFolders::PinOf(const std::string& folder) {
    const auto now = std::chrono::steady_clock::now();
    if (InRun(folder, now))
        return fKept.front().Pin.get();
    // A new run whatever comes of it: a failure below leaves no folder checked.
    fRunOpen = false;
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
