#pragma once
// Opening and reading a fixture volume in one call, a test base that patches
// records of a fixture image, and what the reader wrote to the diagnostic log.

#include "volume/ntfs_reader.h"
#include "volume/ntfs_record_builder.h"
#include "volume/ntfs_test_image.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace bh::test {

constexpr TRetrieveModes kScanModes = rmStandardInformation | rmRunAllocation;

// A reader of the volume at `path` (record 5 is "/vol") after ProcessMft.
std::unique_ptr<TNtfsReader> ReadVolume(const std::string& path, TRetrieveModes modes = kScanModes,
                                        bool collectChildEntryCounts = true);

// The record number of a manifest path of a fixture image.
uint32_t ManifestInode(const std::string& image, const std::string& path);

// A fixture image loaded for patching, with its unpatched reading at hand.
class NtfsImageTest : public ::testing::Test {
public:
    // A record builder for a file record in place of record `n`: same
    // sequence number, standard information and one Win32 name below the
    // original's parent.
    NtfsRecordBuilder FileRecordLike(uint32_t n, const std::u16string& name, uint64_t dataSize = 0) const;

protected:
    explicit NtfsImageTest(std::string image = "ntfs-small.img");

    uint32_t Inode(const std::string& path) const { return ManifestInode(fImageName, path); }
    // The unpatched node of a manifest path.
    const TNode& Original(const std::string& path) const;
    // Reads the patched image.
    std::unique_ptr<TNtfsReader> ReadPatched(TRetrieveModes modes = kScanModes) const;

    std::string fImageName;
    NtfsTestImage fImage;
    std::shared_ptr<TNtfsReader> fOriginal;
};

// Runs a tool found in PATH with an argument vector; returns its exit code
// (-1 when it cannot run) and, when asked, its standard output.
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr);

// An image file attached to a loop device for the life of the object (root
// only); Device() is empty when that is not possible here.
class ScopedLoopDevice {
public:
    ScopedLoopDevice(const std::string& image, bool readOnly);
    ~ScopedLoopDevice();
    ScopedLoopDevice(const ScopedLoopDevice&) = delete;
    ScopedLoopDevice& operator=(const ScopedLoopDevice&) = delete;
    const std::string& Device() const { return fDevice; }

private:
    std::string fDevice;
};

// A block device mounted through ntfs-3g on a new folder of the test folder
// for the life of the object; Mounted() is false when that is not possible.
class ScopedNtfs3gMount {
public:
    ScopedNtfs3gMount(const std::string& device, const std::string& folderName, bool readOnly);
    ~ScopedNtfs3gMount();
    ScopedNtfs3gMount(const ScopedNtfs3gMount&) = delete;
    ScopedNtfs3gMount& operator=(const ScopedNtfs3gMount&) = delete;
    bool Mounted() const { return fMounted; }
    const std::string& MountPoint() const { return fMountPoint; }

private:
    std::string fMountPoint;
    bool fMounted = false;
};

// The diagnostic log written since the object was made.
class LogCapture {
public:
    LogCapture();
    std::string Text() const;
    size_t Count(const std::string& needle) const;

private:
    size_t fStart;
};

} // namespace bh::test
