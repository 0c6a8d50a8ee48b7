/*
 * Opens one volume's device and serves exact byte-range reads from it. A path is first resolved to
 * a device, and both ways of creating a source end in the same open, which takes the length once
 * and keeps it. A read is checked against that length before it reaches the device handle. Failed
 * and short reads raise, so a caller that gets control back has all the bytes it asked for.
 */
#include "volume/raw_volume_source.h"

#include "platform/exceptions.h"

namespace bh {

bool CheckVolumeReadRange(uint64_t length, uint64_t offset, uint32_t count) {
    if (count == 0)
        return false;
    // Subtracting from the length, after the offset is known to lie below it, avoids a sum of
    // offset and count that could wrap.
    if (length != 0 && (offset >= length || count > length - offset))
        throw EReadError("Read outside volume: offset=" + std::to_string(offset) +
                         ", count=" + std::to_string(count));
    if (offset > static_cast<uint64_t>(INT64_MAX))
        throw EReadError("Volume offset exceeds the file API range");
    return true;
}

IRawVolumeSourcePtr TRawVolumeSource::Create(const std::string& rootPath) {
    TVolumeDevice device;
    if (DWORD error = ResolveVolumeDevice(rootPath, device))
        throw EOSError("Could not resolve volume for \"" + rootPath + "\": " + SysErrorMessage(error), 0);
    return Create(device);
}

IRawVolumeSourcePtr TRawVolumeSource::Create(const TVolumeDevice& device) {
    if (device.DevicePath.empty())
        throw EOSError("Could not resolve volume for \"" + device.MountPoint +
                           "\": " + SysErrorMessage(ERROR_NOT_SUPPORTED),
                       0);
    std::shared_ptr<TRawVolumeSource> source(new TRawVolumeSource());
    source->fDescription = device.DevicePath;
    if (DWORD error = source->fHandle.Open(device.DevicePath))
        throw EOSError(
            "Could not open \"" + device.MountPoint + "\" for direct read: " + SysErrorMessage(error), 0);
    source->fLength = source->fHandle.GetLength();
    return source;
}

void TRawVolumeSource::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
    if (!CheckVolumeReadRange(fLength, offset, count))
        return;
    uint32_t received = 0;
    if (DWORD error = fHandle.ReadAt(offset, buffer, count, received))
        throw EReadError(SysErrorMessage(error));
    if (received < count)
        throw EReadError("Short volume read: expected " + std::to_string(count) + ", received " +
                         std::to_string(received));
}

} // namespace bh
