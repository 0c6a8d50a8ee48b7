#pragma once
// A raw, read-only view of one whole volume.

#include "platform/raw_device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bh {

class IRawVolumeSource {
public:
    virtual ~IRawVolumeSource() = default;
    // Fills `buffer` with exactly `count` bytes from `offset` or raises.
    virtual void ReadAt(uint64_t offset, void* buffer, uint32_t count) = 0;
    // The volume's length in bytes; 0 means unknown.
    virtual uint64_t GetLength() = 0;
    // The opened device.
    virtual std::string GetDescription() = 0;
};

using IRawVolumeSourcePtr = std::shared_ptr<IRawVolumeSource>;

// The checks of ReadAt every source makes before it reads: nothing for a
// count of 0; EReadError for a range beyond a known length, or an offset
// beyond the signed 64-bit range. Returns false when nothing is to be read.
bool CheckVolumeReadRange(uint64_t length, uint64_t offset, uint32_t count);

// The volume of a mounted folder (its block device) or a block device or image
// file named directly. Raises EOSError when it cannot be found or opened.
class TRawVolumeSource : public IRawVolumeSource {
public:
    static IRawVolumeSourcePtr Create(const std::string& rootPath);
    // The volume already found (a scan target's): nothing is looked up again.
    static IRawVolumeSourcePtr Create(const TVolumeDevice& device);

    void ReadAt(uint64_t offset, void* buffer, uint32_t count) override;
    uint64_t GetLength() override { return fLength; }
    std::string GetDescription() override { return fDescription; }

private:
    TRawVolumeSource() = default;

    TRawDeviceFile fHandle;
    uint64_t fLength = 0;
    std::string fDescription;
};

} // namespace bh
