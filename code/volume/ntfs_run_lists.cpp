// Run lists (mapping pairs), fragment maps, the MFT bitmap and reads of
// non-resident attribute data.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader.h"

#include <algorithm>
#include <fmt/format.h>

namespace bh {

using namespace ntfs;

namespace {

// The helpers and readers here raise through this one call, so DecodeRunList can catch a single
// exception type and turn bad run data into a skipped record.
[[noreturn]] void Fail(std::string message) {
    throw Exception(std::move(message));
}

// VCNs are held unsigned here but kept within the signed 64-bit range, the same range the signed
// LCN arithmetic uses.
constexpr uint64_t kMaxVcn = uint64_t{INT64_MAX};
// As a last VCN, all ones (-1 when signed) says the attribute has no clusters. Callers must test
// for it before CheckVcnRange, which would refuse it.
constexpr uint64_t kNoClusters = ~uint64_t{0};

// The last VCN must lie strictly below kMaxVcn so that the exclusive end, lastVcn + 1, still fits
// the signed range. Callers compute that end right after this check without testing it again.
void CheckVcnRange(uint64_t startingVcn, uint64_t lastVcn) {
    if (startingVcn > kMaxVcn || lastVcn < startingVcn || lastVcn >= kMaxVcn)
        Fail("NTFS datarun VCN range is invalid");
}

// One run checked as DecodeRunList and ReadNonResidentData both need it:
// moves `lcn` and `vcn` on and returns whether the run is allocated.
bool AdvanceRun(const TNtfsReader::TRun& run, uint64_t end, uint64_t totalClusters, int64_t& lcn,
                uint64_t& vcn) {
    // The signed view refuses two cases in one test: a length of zero, which would make no
    // progress, and a length with the top bit set.
    if (static_cast<int64_t>(run.Length) < 1)
        Fail("Invalid NTFS datarun length");
    int64_t next;
    // A run stores its LCN as a signed difference from the previous one, so `lcn` must be carried
    // from run to run. With deltas 1000 and -200 the two runs start at 1000 and 800.
    if (__builtin_add_overflow(lcn, run.Offset, &next))
        Fail("NTFS datarun LCN overflow");
    lcn = next;
    if (lcn < 0)
        Fail("Negative LCN in NTFS datarun");
    // Testing `vcn > end` first keeps the subtraction from wrapping. Comparing the remainder with
    // the length also avoids a sum that could overflow.
    if (vcn > end || end - vcn < run.Length)
        Fail("NTFS datarun exceeds its declared VCN range");
    if (vcn + run.Length > kMaxVcn)
        Fail("NTFS datarun VCN overflow");
    vcn += run.Length;
    // A delta of zero marks a sparse run: it advances the VCN but has no place on disk. `lcn` is
    // unchanged, so the next delta still counts from the last allocated run.
    if (run.Offset == 0)
        return false;
    uint64_t start = static_cast<uint64_t>(lcn);
    // Written as a subtraction so that a huge length cannot wrap. With 1000 clusters in the
    // volume, a run at 990 may have 10 clusters but not 11.
    if (start >= totalClusters || totalClusters - start < run.Length)
        Fail("NTFS datarun is outside the volume");
    return true;
}

} // namespace

// Decodes the run at `position` and moves past it. False means there is no further run, and
// `terminated` tells the two reasons apart: a zero header byte was read, or the data simply ended.
// Callers treat the second as damage.
bool TNtfsReader::ReadRun(const uint8_t* data, size_t length, size_t& position, TRun& run, bool& terminated) {
    run = TRun{};
    terminated = false;
    if (!data || position >= length)
        return false;
    uint8_t header = data[position++];
    if (header == 0) {
        terminated = true;
        return false;
    }
    // The low half of the header gives the number of length bytes, the high half the number of
    // offset bytes. The bytes 21 08 00 FF hold one length byte (8) and two offset bytes (0xFF00),
    // which is a run of 8 clusters at delta -256.
    unsigned lengthBytes = header & 0x0F;
    unsigned offsetBytes = header >> 4;
    // Both fields must fit in 64 bits, so neither may have more than 8 bytes; a header of 0x90 or
    // more would mean at least 9 offset bytes. The final test keeps both byte loops inside the
    // buffer.
    if (lengthBytes == 0 || lengthBytes > 8 || header >= 0x90 ||
        length - position < lengthBytes + offsetBytes)
        Fail("Invalid or truncated NTFS datarun");
    for (unsigned i = 0; i < lengthBytes; ++i)
        run.Length |= uint64_t{data[position + i]} << (8 * i);
    position += lengthBytes;
    // Without offset bytes the delta stays 0 from the reset above, which AdvanceRun reads as
    // sparse.
    if (offsetBytes != 0) {
        uint64_t offset = 0;
        for (unsigned i = 0; i < offsetBytes; ++i)
            offset |= uint64_t{data[position + i]} << (8 * i);
        // The offset is signed but stored in as few bytes as it needs, so the top bit of its last
        // byte is copied upwards: 0xFF00 in two bytes becomes -256. Eight bytes already fill the
        // value, and shifting by 64 would be undefined.
        if (offsetBytes < 8 && (data[position + offsetBytes - 1] & 0x80))
            offset |= ~uint64_t{0} << (8 * offsetBytes);
        run.Offset = static_cast<int64_t>(offset);
        position += offsetBytes;
    }
    return true;
}

// Decodes one run list and adds its result to `stream`, which may be null when just the cluster
// count is wanted. `clusters` receives the allocated clusters of this list alone, while the
// stream's own total grows over several lists. False means no runs were given or the record was
// skipped.
bool TNtfsReader::DecodeRunList(const TNode& node, uint32_t n, TNtfsStream* stream, const uint8_t* runs,
                                size_t runsLength, uint64_t startingVcn, uint64_t lastVcn,
                                uint64_t& clusters) {
    clusters = 0;
    if (!runs || runsLength == 0)
        return false;
    try {
        // An empty attribute is valid just in one form: it starts at VCN 0 and its mapping pairs
        // begin with the terminator.
        if (lastVcn == kNoClusters) {
            if (startingVcn == 0 && runs[0] == 0)
                return true;
            Fail("Empty NTFS datarun has an invalid VCN range or mapping pairs");
        }
        CheckVcnRange(startingVcn, lastVcn);
        const uint64_t end = lastVcn + 1;
        uint64_t vcn = startingVcn;
        int64_t lcn = 0;
        uint64_t allocated = 0;
        // Runs are gathered here and handed to the stream after the whole list has passed its
        // checks. A list that fails halfway thus leaves no partial fragments or clusters behind.
        std::vector<TFragment> fragments;
        size_t position = 0;
        TRun run;
        bool terminated = false;
        while (ReadRun(runs, runsLength, position, run, terminated)) {
            uint64_t runStart = vcn;
            if (AdvanceRun(run, end, fDiskInfo.TotalClusters, lcn, vcn)) {
                if (allocated > UINT64_MAX - run.Length)
                    Fail("NTFS datarun allocation overflow");
                allocated += run.Length;
            }
            // `lcn` still holds the previous allocated position during a sparse run, so the marker
            // is stored instead of that stale value.
            if (stream)
                fragments.emplace_back(runStart, run.Offset == 0 ? kSparseLcn : static_cast<uint64_t>(lcn),
                                       vcn);
        }
        // Running out of bytes also ends the loop, so the terminator has to be checked separately.
        if (!terminated)
            Fail("NTFS datarun is missing its terminator");
        // AdvanceRun refuses runs that go past the end; this refuses a list that stops short of
        // it. Together they make the runs fill the declared range exactly.
        if (vcn != end)
            Fail(fmt::format("NTFS datarun ended before its declared VCN range. FinalVcn={}; ExpectedVcn={}.",
                             vcn, end));
        if (stream) {
            if (stream->Clusters > UINT64_MAX - allocated)
                Fail("NTFS stream allocation overflow");
            stream->Clusters += allocated;
            // Lists are appended in the order they are decoded, which need not be VCN order.
            // SortStreamFragments puts them in order before the map is used.
            std::vector<TFragment>& list = stream->GetFragments();
            list.insert(list.end(), fragments.begin(), fragments.end());
        }
        clusters = allocated;
        return true;
    } catch (const Exception& e) {
        // Record 0 is the MFT itself, and without its run list no other record can be located, so
        // its failure goes to the caller. For other records the failure is noted and the read can
        // go on.
        if (n == 0)
            throw;
        // The skipped list is the pass's: raises when decoding ahead.
        LeaveToPassWhenAhead();
        RecordSkippedNode(n, node, e.Message());
        clusters = 0;
        return false;
    }
}

// Orders by VCN, with the end and the LCN as tie-breakers so that the result does not depend on
// the order of decoding. The early return also avoids creating an empty list in a stream that has
// none.
void TNtfsReader::SortStreamFragments(TNtfsStream& stream) {
    if (stream.FragmentCount() < 2)
        return;
    std::vector<TFragment>& list = stream.GetFragments();
    std::sort(list.begin(), list.end(), [](const TFragment& a, const TFragment& b) {
        if (a.Vcn != b.Vcn)
            return a.Vcn < b.Vcn;
        if (a.NextVcn != b.NextVcn)
            return a.NextVcn < b.NextVcn;
        return a.Lcn < b.Lcn;
    });
}

// Checks that a stream's fragments can be read as plain disk extents: none sparse, none
// overlapping in VCN or LCN, and all inside the volume. It sorts the stream's own list as a side
// effect, and ReadMftBitmap relies on that order.
void TNtfsReader::ValidateStreamFragmentMap(TNtfsStream* stream, const std::string& d, bool requireContiguous,
                                            uint64_t requiredBytes) const {
    if (!stream || !stream->HasFragments())
        Fail(d + " has no mapped fragments");
    const uint64_t k = fDiskInfo.BytesPerCluster;
    const uint64_t t = fDiskInfo.TotalClusters;
    if (k == 0)
        Fail("NTFS cluster size is invalid");
    SortStreamFragments(*stream);
    const std::vector<TFragment>& list = stream->GetFragments();
    // The end of the fragments seen so far. It starts at 0, so with `requireContiguous` the first
    // fragment must begin at VCN 0; without it gaps pass and overlaps are still refused.
    uint64_t expected = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const TFragment& f = list[i];
        if (f.Vcn >= f.NextVcn)
            Fail(fmt::format("{} fragment {} has an invalid VCN range. Vcn={}; NextVcn={}.", d, i, f.Vcn,
                             f.NextVcn));
        if (f.Lcn == kSparseLcn)
            Fail(fmt::format("{} fragment {} is sparse.", d, i));
        if (f.Vcn < expected)
            Fail(fmt::format("{} contains overlapping fragments. Fragment={}; Vcn={}; PreviousEndVcn={}.", d,
                             i, f.Vcn, expected));
        if (requireContiguous && f.Vcn != expected)
            Fail(fmt::format("{} contains a logical gap. Fragment={}; Vcn={}; ExpectedVcn={}.", d, i, f.Vcn,
                             expected));
        expected = f.NextVcn;
    }
    // The physical check needs LCN order, so it sorts a copy and leaves the stream in VCN order.
    // In this order comparing neighbours is enough to find an overlap. Fragment numbers in the
    // messages below therefore count in LCN order.
    std::vector<TFragment> byLcn = list;
    std::sort(byLcn.begin(), byLcn.end(),
              [](const TFragment& a, const TFragment& b) { return a.Lcn < b.Lcn; });
    uint64_t previousEnd = 0;
    for (size_t j = 0; j < byLcn.size(); ++j) {
        const TFragment& f = byLcn[j];
        uint64_t count = f.NextVcn - f.Vcn;
        if (f.Lcn >= t || t - f.Lcn < count)
            Fail(fmt::format("{} fragment {} lies outside the volume. Lcn={}; Clusters={}; TotalClusters={}.",
                             d, j, f.Lcn, count, t));
        if (j > 0 && f.Lcn < previousEnd)
            Fail(fmt::format(
                "{} contains overlapping physical extents. Fragment={}; Lcn={}; PreviousEndLcn={}.", d, j,
                f.Lcn, previousEnd));
        previousEnd = f.Lcn + count;
    }
    if (requiredBytes != 0) {
        if (requiredBytes > UINT64_MAX - (k - 1))
            Fail(d + " required cluster count overflow");
        // Rounds up to whole clusters: 10000 bytes at 4096 bytes per cluster need 14095 / 4096 =
        // 3. The test above keeps the sum from wrapping.
        uint64_t required = (requiredBytes + k - 1) / k;
        if (expected < required)
            Fail(fmt::format("{} does not cover the required data. CoveredClusters={}; RequiredClusters={}.",
                             d, expected, required));
    }
}

// Returns the first stream of the type, whatever its name. The pointer is borrowed from the list
// and is valid only while the list keeps that stream.
TNtfsStream* TNtfsReader::FindStream(const TNtfsStreamList& list, uint32_t type) {
    for (const TNtfsStreamPtr& s : list)
        if (s->Type_ == type)
            return s.get();
    return nullptr;
}

TNtfsStream* TNtfsReader::FindStream(const TNtfsStreamList& list, uint32_t type, int32_t nameIndex) {
    for (const TNtfsStreamPtr& s : list)
        if (s->Type_ == type && s->NameIndex == nameIndex)
            return s.get();
    return nullptr;
}

// Reads the bitmap once and keeps it. A list without a bitmap stream leaves the data empty here,
// whereas ReadMftBitmap would raise.
void TNtfsReader::RetrieveBitmap(const TNtfsStreamList* streams) {
    if (fBitmapData.empty() && streams && FindStream(*streams, kTypeBitmap))
        fBitmapData = ReadMftBitmap(*streams);
}

std::vector<uint8_t> TNtfsReader::ReadMftBitmap(const TNtfsStreamList& streams) {
    const uint64_t k = fDiskInfo.BytesPerCluster;
    const uint64_t r = fDiskInfo.BytesPerMftRecord;
    const uint64_t v = fDiskInfo.MftValidDataLength;
    const uint64_t s = fDiskInfo.BytesPerSector;
    if (k == 0)
        Fail("NTFS volume data does not contain a valid cluster size");
    TNtfsStream* stream = FindStream(streams, kTypeBitmap);
    if (!stream)
        Fail("No Bitmap Data");
    if (r == 0 || v < r)
        Fail("NTFS volume data does not contain a valid MFT length");
    // One bit for each whole MFT record, rounded up to bytes. A valid length of 10240 with
    // 1024-byte records gives 10 records and (10 + 7) / 8 = 2 bytes.
    const uint64_t size = (v / r + 7) / 8;
    if (size > 2147483647)
        Fail(fmt::format("MFT bitmap is too large to read into memory: {} bytes", size));
    std::vector<uint8_t> result(size);
    ValidateStreamFragmentMap(stream, "MFT $BITMAP", true, size);
    // Bytes of the result filled so far. Fragments come in VCN order, so the filled part grows
    // from the front without holes.
    uint64_t covered = 0;
    const std::vector<TFragment>& list = stream->GetFragments();
    for (size_t i = 0; i < list.size() && covered < size; ++i) {
        const TFragment& f = list[i];
        if (f.Vcn >= f.NextVcn)
            Fail(fmt::format("Invalid MFT bitmap fragment. Fragment={}; Vcn={}; NextVcn={}", i, f.Vcn,
                             f.NextVcn));
        // `Vcn` is smaller than `NextVcn`, so this one test covers both byte products computed
        // below.
        if (f.NextVcn > UINT64_MAX / k)
            Fail(fmt::format("MFT bitmap fragment offset is too large. Fragment={}; NextVcn={}", i,
                             f.NextVcn));
        uint64_t start = f.Vcn * k;
        if (start >= size)
            break;
        if (f.Lcn == kSparseLcn)
            Fail(fmt::format("MFT bitmap contains a sparse fragment. Fragment={}; Vcn={}; NextVcn={}", i,
                             f.Vcn, f.NextVcn));
        uint64_t fragmentEnd = f.NextVcn * k;
        if (covered >= fragmentEnd)
            continue;
        if (covered < start)
            Fail(fmt::format(
                "MFT bitmap contains a logical gap. CoveredBytes={}; Fragment={}; FragmentOffset={}", covered,
                i, start));
        uint64_t stop = std::min(fragmentEnd, size);
        if (stop == covered)
            continue;
        uint64_t bytes = stop - covered;
        // Raw volume reads are made in whole sectors. With 512-byte sectors, a remaining 1300
        // bytes become a read of 1536.
        uint64_t aligned = (bytes + s - 1) / s * s;
        if (aligned > UINT32_MAX)
            Fail(fmt::format("MFT bitmap fragment is too large to read in one call: {} bytes", aligned));
        if (f.Lcn > UINT64_MAX / k)
            Fail(fmt::format("MFT bitmap fragment disk offset is too large. Fragment={}; Lcn={}", i, f.Lcn));
        if (f.Lcn * k > UINT64_MAX - (covered - start))
            Fail(fmt::format("MFT bitmap read position overflow. Fragment={}", i));
        uint64_t position = f.Lcn * k + covered - start;
        if (aligned == bytes) {
            Read(result.data() + covered, static_cast<uint32_t>(bytes), position);
        } else {
            LogDiagnostic("MftReader",
                          fmt::format("{}; Bitmap fragment read rounded to sector size. Index={}; "
                                      "ReadBytes={}; AlignedReadBytes={}; BytesPerSector={}",
                                      DrivePrefix(), i, bytes, aligned, s));
            // The rounded read is longer than what is left of the result, so it goes through a
            // buffer of its own and just the wanted bytes are copied.
            std::vector<uint8_t> scratch(aligned);
            Read(scratch.data(), static_cast<uint32_t>(aligned), position);
            std::copy_n(scratch.begin(), bytes, result.begin() + static_cast<std::ptrdiff_t>(covered));
        }
        covered = stop;
    }
    if (covered < size)
        Fail(fmt::format("MFT bitmap is missing its tail. CoveredBytes={}; BitmapSize={}", covered, size));
    return result;
}

// Reads a byte range of an attribute straight from its run list, without building a stream.
// `offset` counts from VCN 0 and must be sector aligned. The result is `count` rounded up to whole
// sectors, so it can be longer than asked for.
std::vector<uint8_t> TNtfsReader::ReadNonResidentData(const uint8_t* runs, size_t runsLength,
                                                      uint64_t startingVcn, uint64_t lastVcn, uint64_t offset,
                                                      uint64_t count) {
    if (!runs || runsLength == 0)
        Fail("nothing to read");
    if (lastVcn == kNoClusters) {
        if (startingVcn != 0 || runs[0] != 0)
            Fail("Empty NTFS datarun has an invalid VCN range or mapping pairs");
        if (offset != 0 || count != 0)
            Fail("Empty NTFS datarun does not cover the requested data");
        return {};
    }
    const uint64_t s = fDiskInfo.BytesPerSector;
    const uint64_t k = fDiskInfo.BytesPerCluster;
    if (s == 0 || k == 0)
        Fail("NTFS volume geometry is invalid");
    if (offset % s != 0)
        Fail("NTFS read offset is not sector aligned");
    if (count > 4294967294u)
        Fail("too many bytes to read");
    if (count > UINT64_MAX - (s - 1))
        Fail("NTFS read length overflow");
    // With 512-byte sectors a count of 700 becomes 1024. The limit is tested again afterwards
    // because rounding can push a count over it.
    count = (count + s - 1) / s * s;
    if (count > 4294967294u)
        Fail("too many bytes to read");
    if (offset > UINT64_MAX - count)
        Fail("NTFS requested byte range overflow");
    CheckVcnRange(startingVcn, lastVcn);
    const uint64_t end = lastVcn + 1;
    if (end > UINT64_MAX / k || end * k < offset + count)
        Fail("NTFS datarun does not cover the declared data size");

    // The buffer starts zeroed, and sparse runs are skipped below, so their bytes read as zeros as
    // NTFS defines.
    std::vector<uint8_t> result(count);
    std::vector<uint8_t> scratch;
    uint64_t vcn = startingVcn;
    int64_t lcn = 0;
    size_t position = 0;
    TRun run;
    bool terminated = false;
    while (ReadRun(runs, runsLength, position, run, terminated)) {
        uint64_t runVcn = vcn;
        // Runs outside the requested range must pass through here too, since later LCNs build on
        // their deltas. The loop also goes on after the range is filled, so that the terminator
        // and the final VCN are checked.
        bool allocated = AdvanceRun(run, end, fDiskInfo.TotalClusters, lcn, vcn);
        if (runVcn > UINT64_MAX / k)
            Fail("NTFS datarun VCN byte-offset overflow");
        if (run.Length > UINT64_MAX / k)
            Fail("NTFS datarun byte-length overflow");
        uint64_t runStart = runVcn * k;
        uint64_t runBytes = run.Length * k;
        if (runStart > UINT64_MAX - runBytes)
            Fail("NTFS datarun virtual range overflow");
        // Clips the run to the requested bytes. With 4096-byte clusters, a run over VCN 2 and 3
        // spans 8192 to 16384; a request for 8192 bytes at 12288 takes 12288 to 16384, read 4096
        // bytes into the run and stored at the start of the result.
        uint64_t pieceStart = std::max(runStart, offset);
        uint64_t pieceEnd = std::min(runStart + runBytes, offset + count);
        if (pieceStart >= pieceEnd || !allocated)
            continue;
        uint64_t runLcn = static_cast<uint64_t>(lcn);
        if (runLcn > UINT64_MAX / k)
            Fail("NTFS datarun LCN byte-offset overflow");
        if (runLcn * k > UINT64_MAX - (pieceStart - runStart))
            Fail("NTFS datarun disk offset overflow");
        uint64_t diskPosition = runLcn * k + (pieceStart - runStart);
        uint64_t pieceBytes = pieceEnd - pieceStart;
        if (pieceStart - offset + pieceBytes > result.size())
            Fail("NTFS datarun copy range is outside the buffer");
        scratch.resize(pieceBytes);
        // A piece is no longer than `count`, which was limited above to fit 32 bits, so the cast
        // loses nothing.
        Read(scratch.data(), static_cast<uint32_t>(pieceBytes), diskPosition);
        std::copy(scratch.begin(), scratch.end(),
                  result.begin() + static_cast<std::ptrdiff_t>(pieceStart - offset));
    }
    if (!terminated)
        Fail("NTFS datarun is missing its terminator");
    if (vcn != end)
        Fail(fmt::format("NTFS datarun ended before its declared VCN range. FinalVcn={}; ExpectedVcn={}.",
                         vcn, end));
    return result;
}

} // namespace bh
