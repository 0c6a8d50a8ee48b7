// Opening the volume, its geometry, the positioned read and the reader's
// diagnostic line.

#include "volume/ntfs_reader.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "volume/mft_read_ahead.h"
#include "volume/ntfs_layout.h"

#include <chrono>
#include <fmt/format.h>

namespace bh {

using namespace ntfs;

namespace {

// Opens a volume from a device or from a supplied source, works out its geometry and gives the
// rest of the reader one checked way to read bytes. The constructors that do the work store the
// root path and the source or device, then call Open, which reads the geometry before it sizes the
// name table from it. Read times, counts and logs, and turns errors and short reads into
// exceptions; ReadVolumeAt beneath it chooses between device and source. The last phase and block
// fields are shared state that puts log lines in context. The constant caps the names reserved up
// front, however long the MFT is.
constexpr size_t kMaxPresizedNames = 0x400000;

// Raises where the resolver returns a code, so that it can be used inside a constructor's
// delegation, before any member exists.
TVolumeDevice ResolveVolumeOrRaise(const std::string& volume) {
    TVolumeDevice device;
    if (DWORD error = ResolveVolumeDevice(volume, device))
        throw EInOutError(SysErrorMessage(error), error);
    return device;
}

} // namespace

TNtfsReader::TNtfsReader(const std::string& volume, TRetrieveModes retrieveMode, bool collectChildEntryCounts)
    : TNtfsReader(volume, "", retrieveMode, collectChildEntryCounts) {}

TNtfsReader::TNtfsReader(const std::string& volume, const std::string& rootPath, TRetrieveModes retrieveMode,
                         bool collectChildEntryCounts)
    : TNtfsReader(ResolveVolumeOrRaise(volume), rootPath, retrieveMode, collectChildEntryCounts) {}

TNtfsReader::TNtfsReader(const TVolumeDevice& device, const std::string& rootPath,
                         TRetrieveModes retrieveMode, bool collectChildEntryCounts)
    : fRootPath(rootPath), fRetrieveMode(retrieveMode), fCollectChildEntryCounts(collectChildEntryCounts) {
    fLastMftPhase = "constructor";
    // An empty device path is refused as not supported without trying to open anything.
    DWORD error = device.DevicePath.empty() ? ERROR_NOT_SUPPORTED : fDevice.Open(device.DevicePath);
    if (error != ERROR_SUCCESS)
        throw EInOutError(SysErrorMessage(error), error);
    if (device.DevicePath != device.MountPoint)
        fMountPoint = device.MountPoint;
    // The caller's root path wins over the mount point. It has to be settled before Open, whose
    // log lines carry it, and it later becomes the start of the full paths.
    if (fRootPath.empty())
        fRootPath = device.MountPoint;
    Open();
}

// There is no mount point to fall back on here: an empty root path stays empty, and full paths
// then come out relative, such as "docs/a.txt".
TNtfsReader::TNtfsReader(IRawVolumeSourcePtr source, const std::string& rootPath, TRetrieveModes retrieveMode,
                         bool collectChildEntryCounts)
    : fRootPath(rootPath), fRetrieveMode(retrieveMode), fCollectChildEntryCounts(collectChildEntryCounts),
      fSource(std::move(source)) {
    fLastMftPhase = "constructor";
    // Must be caught here, because ReadVolumeAt takes a null source to mean that the device is to
    // be read, and no device was opened.
    if (!fSource)
        throw EArgumentNilException("Source");
    Open();
}

void TNtfsReader::Open() {
    // Ticks are nanoseconds. Read measures time only when this is above 0, so it is set ahead of
    // the first read.
    fPerformanceFrequency = 1'000'000'000;
    ReadVolumeGeometry();
    // The names of the volume go in without growth steps.
    uint64_t records = fDiskInfo.MftValidDataLength / fDiskInfo.BytesPerMftRecord;
    // The geometry check has refused a record size of 0, so the division holds. A 1 GiB MFT of
    // 1024-byte records reserves 1048576 names; an 8 GiB one would ask for 8388608 and gets
    // 4194304, with the table growing if more come.
    fNames.Reserve(static_cast<size_t>(std::min<uint64_t>(records, kMaxPresizedNames)));
    // Index 0 stands for no name: it must not be a real name's (a user's
    // file named "$MFT" would have none).
    fNames.Intern("");
}

TNtfsReader::~TNtfsReader() = default;

// The steady clock does not jump when the system time is set, so differences between two calls
// stay meaningful.
int64_t TNtfsReader::PerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string TNtfsReader::DrivePrefix() const {
    return "Drive=\"" + fRootPath + "\"";
}

void TNtfsReader::ReadVolumeGeometry() {
    uint8_t boot[boot::Size];
    Read(boot, sizeof boot, 0);

    uint16_t bytesPerSector = Le16(boot + boot::BytesPerSector);
    uint8_t sectorsPerCluster = boot[boot::SectorsPerCluster];
    // Both values are divisors further down, so zero has to be ruled out first.
    if (bytesPerSector == 0 || sectorsPerCluster == 0)
        throw EInOutError(
            fmt::format("NTFS boot-sector geometry is invalid. BytesPerSector={}; SectorsPerCluster={}.",
                        bytesPerSector, sectorsPerCluster));
    uint32_t clustersPerRecord = Le32(boot + boot::ClustersPerMftRecord);
    // The field is read as four bytes although only the lowest may be in use; anything above 255
    // means the other three are not zero.
    if (clustersPerRecord == 0 || clustersPerRecord > 255)
        throw EInOutError(fmt::format(
            "NTFS boot-sector MFT record geometry is invalid. ClustersPerMftRecord={}.", clustersPerRecord));
    uint64_t clusterBytes = uint64_t{bytesPerSector} * sectorsPerCluster;
    uint64_t recordBytes;
    // The byte is signed in NTFS. Up to 127 it counts clusters: 1 with 4096-byte clusters gives
    // 4096. From 128 on it is a negative power of two: 246 stands for -10, so 256 - 246 = 10 and
    // the record has 1024 bytes.
    if (clustersPerRecord < 128) {
        recordBytes = clustersPerRecord * clusterBytes;
    } else {
        uint32_t exponent = 256 - clustersPerRecord;
        // Shifting a 64-bit value by 64 or more is undefined. 192 gives exponent 64 and is
        // refused; 193 gives 63 and is left to the size limits below.
        if (exponent >= 64)
            throw EInOutError(
                fmt::format("NTFS boot-sector MFT record exponent is invalid. Exponent={}.", exponent));
        recordBytes = uint64_t{1} << exponent;
    }

    TDiskInfo& d = fDiskInfo;
    d.BytesPerSector = bytesPerSector;
    d.SectorsPerCluster = sectorsPerCluster;
    d.TotalSectors = Le64(boot + boot::TotalSectors);
    d.MftStartLcn = Le64(boot + boot::MftStartLcn);
    d.Mft2StartLcn = Le64(boot + boot::Mft2StartLcn);
    d.ClustersPerMftRecord = clustersPerRecord;
    d.ClustersPerIndexRecord = Le32(boot + boot::ClustersPerIndexRecord);
    d.BytesPerMftRecord = recordBytes;
    d.BytesPerCluster = clusterBytes;
    // Rounds down, so sectors after the last whole cluster belong to no cluster.
    d.TotalClusters = d.TotalSectors / sectorsPerCluster;

    // The volume must fit its device (and 63 bits): every size the records
    // give is later held against it, and the MFT's length decides how many
    // records are allocated.
    const uint64_t deviceBytes = fSource ? fSource->GetLength() : fDevice.GetLength();
    // The division comes first so that the product in the second test cannot wrap: with 512-byte
    // sectors at most 18014398509481983 sectors pass. A device length of 0 counts as unknown and
    // skips the comparison.
    if (d.TotalSectors > uint64_t{INT64_MAX} / bytesPerSector ||
        (deviceBytes != 0 && d.TotalSectors * bytesPerSector > deviceBytes))
        throw EInOutError(
            fmt::format("NTFS volume does not fit its device. TotalSectors={}; BytesPerSector={}; "
                        "DeviceBytes={}.",
                        d.TotalSectors, bytesPerSector, deviceBytes));

    // The volume data Windows reports comes from the boot sector and, for
    // the valid length of the MFT, from the MFT's own record 0.
    if (d.MftStartLcn > UINT64_MAX / clusterBytes)
        throw EInOutError("Could not retrieve NTFS volume data: MFT start byte offset overflow");
    // The product cannot wrap after the test above. The start is not yet held against the cluster
    // count, so one beyond the volume shows up here as a failed or short read.
    d.MftValidDataLength = ReadMftValidDataLength(d.MftStartLcn * clusterBytes, recordBytes);

    // A record must be whole sectors, so 1024-byte records on 4096-byte sectors are refused, and
    // the MFT must be one or more whole records, which makes the record count in Open exact. Both
    // MFT copies must start inside the volume.
    bool valid = d.BytesPerCluster % d.BytesPerSector == 0 && d.BytesPerCluster <= 255u * d.BytesPerSector &&
                 recordBytes >= 1 && recordBytes <= 0x400000 && recordBytes % d.BytesPerSector == 0 &&
                 d.TotalClusters != 0 && d.MftStartLcn < d.TotalClusters &&
                 d.Mft2StartLcn < d.TotalClusters && d.MftValidDataLength >= recordBytes &&
                 d.MftValidDataLength % recordBytes == 0;
    if (!valid)
        throw EInOutError(fmt::format("The volume has an invalid NTFS geometry. BytesPerSector={}; "
                                      "BytesPerCluster={}; BytesPerFileRecord={}.",
                                      d.BytesPerSector, d.BytesPerCluster, recordBytes));
    // This product cannot wrap: it is at most TotalSectors * BytesPerSector, already held to 63
    // bits.
    if (d.MftValidDataLength > d.TotalClusters * d.BytesPerCluster)
        throw EInOutError(
            fmt::format("NTFS MFT does not fit its volume. MftValidDataLength={}; VolumeBytes={}.",
                        d.MftValidDataLength, d.TotalClusters * d.BytesPerCluster));

    LogDiagnostic(
        "MftReader",
        fmt::format("{}; BootSector BytesPerSector={}; SectorsPerCluster={}; TotalSectors={}; "
                    "MftStartLcn={}; Mft2StartLcn={}; ClustersPerMftRecord={}; BytesPerMftRecord={}; "
                    "BytesPerCluster={}; TotalClusters={}; MftValidDataLength={}",
                    DrivePrefix(), d.BytesPerSector, d.SectorsPerCluster, d.TotalSectors, d.MftStartLcn,
                    d.Mft2StartLcn, d.ClustersPerMftRecord, d.BytesPerMftRecord, d.BytesPerCluster,
                    d.TotalClusters, d.MftValidDataLength));
}

// The initialized size of the MFT's unnamed DATA attribute, whose first
// extent always lives in record 0.
uint64_t TNtfsReader::ReadMftValidDataLength(uint64_t mftStart, uint64_t recordBytes) {
    try {
        // The caller's own size limit comes only after this call, so the size is bounded here
        // before it sets the allocation and is narrowed to 32 bits for Read.
        if (recordBytes < record::MinimumHeader || recordBytes > 0x400000)
            throw Exception(fmt::format("MFT record size is invalid: {}", recordBytes));
        std::vector<uint8_t> rec(recordBytes);
        Read(rec.data(), static_cast<uint32_t>(recordBytes), mftStart);
        if (Le32(rec.data()) != kFileSignature)
            throw Exception("MFT record 0 has no FILE signature");
        // On disk NTFS replaces the last two bytes of each sector stride with a check value. The
        // original bytes must be back before the header and attributes are parsed.
        FixupRecord(rec.data(), recordBytes);
        uint32_t inUse = Le32(rec.data() + record::BytesInUse);
        uint32_t offset = Le16(rec.data() + record::FirstAttribute);
        // `inUse` ends the walk below, so it may not pass the buffer, and the first attribute may
        // not overlap the record header.
        if (inUse > recordBytes || offset < record::MinimumHeader)
            throw Exception("MFT record 0 has an invalid header");
        while (offset < inUse) {
            // A null attribute ends the walk, which then leads to the exception for a missing
            // stream.
            const uint8_t* a = AttributeAt(rec.data(), inUse, offset, 0);
            if (!a)
                break;
            // A named DATA attribute is another stream, and a resident one has no such sizes. When
            // an attribute is split into extents, only the one starting at VCN 0 carries valid
            // sizes.
            if (Le32(a + attr::Type) == kTypeData && a[attr::NameLength] == 0 && a[attr::NonResident] == 1 &&
                Le64(a + attr::StartingVcn) == 0)
                return Le64(a + attr::InitializedSize);
            offset += Le32(a + attr::Length);
        }
        throw Exception("MFT $DATA stream was not found in the base MFT record");
    } catch (const EInOutError&) {
        // Rethrown as it is, to keep the system error code from Read; the handler below builds a
        // new exception from the message alone.
        throw;
    } catch (const Exception& e) {
        throw EInOutError("Could not retrieve NTFS volume data: " + e.Message());
    }
}

DWORD TNtfsReader::ReadVolumeAt(uint64_t position, void* buffer, uint32_t count, uint32_t& received) const {
    if (!fSource)
        return fDevice.ReadAt(position, buffer, count, received);
    // A source reads all or raises: what lies past its end arrives short.
    received = 0;
    const uint64_t length = fSource->GetLength();
    // With a length of 1000, a read of 512 at 900 gets 100 bytes, and one at 1000 gets 0; testing
    // the position first keeps the subtraction from wrapping. A length of 0 counts as unknown, and
    // the full count is asked for.
    uint32_t available = count;
    if (length != 0)
        available =
            position >= length ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, length - position));
    try {
        fSource->ReadAt(position, buffer, available);
    } catch (const EReadError&) {
        // `received` is still 0 here, so a failed source read counts no bytes. Exceptions of other
        // types pass through to the caller.
        return ERROR_READ_FAULT;
    }
    received = available;
    return ERROR_SUCCESS;
}

void TNtfsReader::Read(void* buffer, uint32_t count, uint64_t position, std::string_view phase,
                       uint32_t lastNode, uint64_t blockStart, uint64_t blockEnd) {
    // 0 doubles as the mark for an untimed read.
    int64_t started = fPerformanceFrequency > 0 ? PerformanceCounter() : 0;
    uint32_t received = 0;
    DWORD error = ReadVolumeAt(position, buffer, count, received);
    // Time, calls and bytes are added before the error is looked at, so failed reads are part of
    // the totals.
    if (started != 0)
        fReadPerformanceTicks += PerformanceCounter() - started;
    ++fReadCallCount;
    fReadRequestedBytes += count;
    fReadCompletedBytes += received;
    if (error != ERROR_SUCCESS) {
        // Logged before raising, because the exception carries only the system's text and code,
        // not the position. The offset halves print as signed numbers: position 0x180000000 shows
        // OffsetLow=-2147483648 and OffsetHigh=1.
        LogDiagnostic("MftReader.Read",
                      fmt::format("{}; Phase=\"{}\"; Position={}; Length={}; OffsetLow={}; OffsetHigh={}; "
                                  "LastNode={}; BlockStart={}; BlockEnd={}; ErrorCode={}; Error=\"{}\"",
                                  DrivePrefix(), phase, position, static_cast<int32_t>(count),
                                  static_cast<int32_t>(position), static_cast<int32_t>(position >> 32),
                                  lastNode, blockStart, blockEnd, error, SysErrorMessage(error)));
        throw EInOutError(SysErrorMessage(error), error);
    }
    // A short read without an error is still a failure, since callers go on to use the whole
    // buffer.
    if (received != count) {
        LogDiagnostic("MftReader.Read", fmt::format("{}; Phase=\"{}\"; Position={}; Requested={}; Read={}; "
                                                    "LastNode={}; BlockStart={}; BlockEnd={}",
                                                    DrivePrefix(), phase, position, count, received, lastNode,
                                                    blockStart, blockEnd));
        throw EInOutError("TNtfsReader.Read: len <> numByteRead");
    }
}

// Fills in the context from the last recorded phase, node and block, so a failure logged during
// construction shows the phase "constructor".
void TNtfsReader::Read(void* buffer, uint32_t count, uint64_t position) {
    Read(buffer, count, position, fLastMftPhase, fLastMftNodeIndex, fLastMftBlockStart, fLastMftBlockEnd);
}

std::string TNtfsReader::GetDiagnosticState() const {
    // Uses the same phase, node and block fields as the log lines of Read, so the two can be
    // matched. No lock is taken here, and the values are those of the moment of the call.
    const TDiskInfo& d = fDiskInfo;
    return fmt::format(
        "{}; Phase=\"{}\"; LastNode={}; BlockStart={}; BlockEnd={}; Nodes={}; Streams={}; "
        "BitmapBytes={}; Names={}; Skipped={}; NumFolders={}; RejectedCompressedSizeFields={}; "
        "ChildCountEntries={}; ChildCountParents={}; BytesPerSector={}; SectorsPerCluster={}; "
        "TotalSectors={}; MftStartLcn={}; Mft2StartLcn={}; BytesPerMftRecord={}; "
        "BytesPerCluster={}; MftValidDataLength={}",
        DrivePrefix(), fLastMftPhase, fLastMftNodeIndex, fLastMftBlockStart, fLastMftBlockEnd, fNodes.size(),
        fStreams.size(), fBitmapData.size(), GetNameCount(), fSkippedNodeIndices.size(), fNumFolders,
        fRejectedCompressedSizeFields, fChildEntryCountEntries, fChildEntryCountParents, d.BytesPerSector,
        d.SectorsPerCluster, d.TotalSectors, d.MftStartLcn, d.Mft2StartLcn, d.BytesPerMftRecord,
        d.BytesPerCluster, d.MftValidDataLength);
}

} // namespace bh
