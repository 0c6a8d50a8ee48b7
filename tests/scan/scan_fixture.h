#pragma once
// Small builders of scan trees for the tests: find-data records and roots
// that need no volume (every file states its allocation).

#include "platform/find_data.h"
#include "scan/file_filters.h"
#include "scan/indexed_root_folder.h"

#include <functional>
#include <memory>
#include <string>

namespace bh::test {

inline TFindData FileData(const std::string& name, int64_t size, int64_t allocation = -2,
                          DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = attributes;
    data.SetFileSize(size);
    // By default a file occupies whole 4096-byte clusters.
    data.AllocationSize = allocation == -2 ? (size + 4095) / 4096 * 4096 : allocation;
    return data;
}

inline TFindData FolderData(const std::string& name, DWORD attributes = FILE_ATTRIBUTE_DIRECTORY) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = attributes | FILE_ATTRIBUTE_DIRECTORY;
    return data;
}

inline std::unique_ptr<TIndexedRootFolder> MakeRoot(const std::string& path = "/scan",
                                                    TNameComparison comparison = TNameComparison::Exact) {
    return std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = path, .SerialNumber = 0x1234},
                                                comparison);
}

// The target of a real folder as a scan request finds it, with a serial
// number of the test's choosing.
inline TScanTarget MeasuredTarget(const std::string& path, uint32_t serial) {
    TScanTarget target = MakeScanTarget(path);
    target.SerialNumber = serial;
    return target;
}

inline TIndexedFolder* AddFolder(TIndexedFolder* parent, const std::string& name) {
    return static_cast<TIndexedFolder*>(parent->AddChild(FolderData(name), -1));
}

inline TIndexedFile* AddFile(TIndexedFolder* parent, const std::string& name, int64_t size,
                             int64_t allocation = -2) {
    return parent->AddChild(FileData(name, size, allocation), -1);
}

// A filter that runs `onCall` for every entry it is asked about and admits
// the entry when it returns true.
class TWatchingFilter : public IFileFilter {
public:
    explicit TWatchingFilter(std::function<bool(const TIndexedFile&)> onCall) : fOnCall(std::move(onCall)) {}
    bool IncludeFileOrFolder(const TIndexedFile& entry) const override { return fOnCall(entry); }
    std::string GetWildCard() const override { return "*"; }

private:
    std::function<bool(const TIndexedFile&)> fOnCall;
};

} // namespace bh::test
