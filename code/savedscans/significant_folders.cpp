/*
 * Picks the largest folders of a scan and stores them as a signed, versioned trailer that it can
 * read back. BuildSignificantFolders selects and sorts, WriteSignificantFolders encodes the list,
 * and ReadSignificantFolders checks the header and hands the payload to ParsePayload. On the
 * stream the trailer is signature, trailer version, payload length and payload, and the payload
 * starts with the record count. Selection and final sort both rank through ComparePaths when sizes
 * are equal, so the folders kept and their order agree.
 */
#include "savedscans/significant_folders.h"

#include "foundation/diagnostic_log.h"
#include "foundation/memory_stream.h"
#include "foundation/stream_helper.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "savedscans/save_cancellation.h"
#include "savedscans/saved_scan_text.h"
#include "scan/indexed_folder.h"

#include <algorithm>

namespace bh {

namespace {

constexpr std::string_view kSignature = "SFLD";
// The payload is copied in pieces of this size so that cancellation is asked between them.
constexpr size_t kCopyPiece = 1048576;
constexpr uint32_t kMaxUtf16PathUnits = 32767;

// A folder of the heap; its path is read only when a size tie needs it,
// and composed, not cached in the tree.
struct TCandidate {
    TIndexedFolder* Folder = nullptr;
    int64_t Size = 0;
    // Mutable because GetPath fills it on first use through the const references that the heap
    // comparisons receive.
    mutable std::string Path;
    mutable bool HasPath = false;

    const std::string& GetPath() const {
        if (!HasPath) {
            Folder->ComposeFullPathInto(Path);
            HasPath = true;
        }
        return Path;
    }
};

// Letter case decides only between paths that are otherwise equal: "Data" and "data" tie in the
// first comparison, and the byte comparison then puts "Data" first. Without that second step their
// order would be undefined.
int ComparePaths(std::string_view a, std::string_view b) {
    const int folded = CompareTextAscii(a, b);
    return folded != 0 ? folded : CompareStr(a, b);
}

// Takes the place of "less than" in the heap calls, which is what brings the lowest-ranking folder
// to the front. Paths are composed only when the sizes are equal.
bool RanksAbove(const TCandidate& a, const TCandidate& b) {
    if (a.Size != b.Size)
        return a.Size > b.Size;
    return ComparePaths(a.GetPath(), b.GetPath()) < 0;
}

std::string ReadPayloadBytes(TStream& stream, size_t count) {
    return TStreamHelper::ReadAnsiChars(stream, static_cast<int32_t>(count));
}

// Decodes both payload versions. Version 1 stores a path as UTF-16 with a one- or three-byte
// length, version 2 as UTF-8 with a four-byte length; an eight-byte size follows in both. Before
// each read the bytes left are compared with what it needs, so a bad length raises EStreamError
// instead of reading past the end.
std::vector<TSavedSignificantFolder> ParsePayload(const std::string& payload, uint32_t version) {
    TMemoryStream stream(payload);
    auto left = [&] { return RemainingBytes(stream); };
    if (left() < 4)
        throw EStreamError("Significant-folder payload has no record count");
    const uint32_t count = TStreamHelper::ReadCardinal(stream);
    // Checked before the reserve below, so a damaged count cannot ask for a huge allocation.
    if (count > kMaxSignificantFolders)
        throw EStreamError("Significant-folder record count exceeds " +
                           std::to_string(kMaxSignificantFolders) + ": " + std::to_string(count));
    std::vector<TSavedSignificantFolder> folders;
    folders.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        TSavedSignificantFolder folder;
        if (version == 1) {
            if (left() < 1)
                throw EStreamError("Truncated significant-folder record");
            uint32_t length = TStreamHelper::ReadByte(stream);
            // 0xFF is an escape, not a length: 254 units are stored in the byte itself, while 255
            // or more follow as a 16-bit word.
            if (length == 0xFF) {
                if (left() < 2)
                    throw EStreamError("Truncated significant-folder record");
                length = TStreamHelper::ReadWord(stream);
            }
            if (length > kMaxUtf16PathUnits)
                throw EStreamError("Significant-folder path is too long: " + std::to_string(length) +
                                   " characters");
            // Covers the path and the size after it in one check: 10 units need 2 * 10 + 8 = 28
            // bytes.
            if (left() < 2 * int64_t{length} + 8)
                throw EStreamError("Truncated significant-folder record");
            folder.Path = Utf16ToUtf8(TStreamHelper::ReadWideChars(stream, static_cast<int32_t>(length)));
        } else {
            if (left() < 4)
                throw EStreamError("Truncated significant-folder record");
            const uint32_t length = TStreamHelper::ReadCardinal(stream);
            if (length > kMaxLongUtf8Bytes)
                throw EStreamError("Significant-folder path is too long: " + std::to_string(length) +
                                   " bytes");
            // The length is widened before the addition, so the sum is formed in 64 bits; a path
            // of 5 bytes needs 13 more.
            if (left() < int64_t{length} + 8)
                throw EStreamError("Truncated significant-folder record");
            folder.Path = TStreamHelper::ReadAnsiChars(stream, static_cast<int32_t>(length));
        }
        folder.AllocatedSize = TStreamHelper::ReadInt64(stream);
        if (folder.AllocatedSize < 0)
            throw EStreamError("Significant-folder allocated size cannot be negative");
        folders.push_back(std::move(folder));
    }
    // Bytes left over mean that the count and the records disagree, so the whole list is rejected.
    if (left() != 0)
        throw EStreamError("Unexpected significant-folder payload length");
    return folders;
}

} // namespace

bool SignificantFolderComesFirst(const TSavedSignificantFolder& a, const TSavedSignificantFolder& b) {
    if (a.AllocatedSize != b.AllocatedSize)
        return a.AllocatedSize > b.AllocatedSize;
    return ComparePaths(a.Path, b.Path) < 0;
}

// Goes through the list once and holds at most kMaxSignificantFolders candidates, so memory stays
// bounded however many folders the scan has. An empty list gives an empty result.
std::vector<TSavedSignificantFolder> BuildSignificantFolders(std::span<TIndexedFolder* const> folders,
                                                             const TIsCancelledFunc& isCancelled) {
    // A heap whose front is the folder that ranks lowest.
    std::vector<TCandidate> heap;
    heap.reserve(std::min(folders.size(), kMaxSignificantFolders));
    for (TIndexedFolder* folder : folders) {
        CheckSaveCancelled(isCancelled);
        TCandidate candidate;
        candidate.Folder = folder;
        candidate.Size = folder->GetTotalAllocatedFolderSize();
        if (heap.size() < kMaxSignificantFolders) {
            heap.push_back(std::move(candidate));
            std::push_heap(heap.begin(), heap.end(), RanksAbove);
            continue;
        }
        // A full heap admits a folder only if it ranks above the front. With a front of 4096
        // bytes, one of 4095 is dropped on size alone, and one of exactly 4096 is decided by path.
        if (candidate.Size < heap.front().Size || !RanksAbove(candidate, heap.front()))
            continue;
        // pop_heap moves the lowest-ranking folder to the back, where the new one overwrites it;
        // push_heap then restores the heap order.
        std::pop_heap(heap.begin(), heap.end(), RanksAbove);
        heap.back() = std::move(candidate);
        std::push_heap(heap.begin(), heap.end(), RanksAbove);
    }
    std::vector<TSavedSignificantFolder> result;
    result.reserve(heap.size());
    for (const TCandidate& candidate : heap)
        result.push_back({candidate.GetPath(), candidate.Size});
    // The heap guarantees only which element is at the front, so the rest still has to be sorted.
    std::sort(result.begin(), result.end(), SignificantFolderComesFirst);
    return result;
}

// Encodes the payload in memory first, because its length precedes it on the stream. The limit
// checks are therefore done before the stream receives a byte; a cancellation during the final
// copy can still leave a partial trailer behind.
void WriteSignificantFolders(TStream& stream, const std::vector<TSavedSignificantFolder>& folders,
                             const TIsCancelledFunc& isCancelled) {
    if (folders.size() > kMaxSignificantFolders)
        throw EStreamError("Too many significant folders: " + std::to_string(folders.size()));
    TMemoryStream payload;
    TStreamHelper::WriteCardinal(payload, static_cast<uint32_t>(folders.size()));
    for (const TSavedSignificantFolder& folder : folders) {
        CheckSaveCancelled(isCancelled);
        if (folder.Path.size() > kMaxLongUtf8Bytes)
            throw EStreamError("Significant-folder path is too long: " + std::to_string(folder.Path.size()) +
                               " bytes");
        if (folder.AllocatedSize < 0)
            throw EStreamError("Significant-folder allocated size cannot be negative");
        TStreamHelper::WriteCardinal(payload, static_cast<uint32_t>(folder.Path.size()));
        TStreamHelper::WriteAnsiChars(payload, folder.Path);
        TStreamHelper::WriteInt64(payload, folder.AllocatedSize);
    }
    const std::string& bytes = payload.GetBytes();
    if (bytes.size() > kMaxSignificantFolderPayload)
        throw EStreamError("Significant-folder payload is too large: " + std::to_string(bytes.size()) +
                           " bytes");
    TStreamHelper::WriteAnsiChars(stream, kSignature);
    TStreamHelper::WriteCardinal(stream, kSignificantFolderTrailerVersion);
    TStreamHelper::WriteCardinal(stream, static_cast<uint32_t>(bytes.size()));
    for (size_t offset = 0; offset < bytes.size(); offset += kCopyPiece) {
        CheckSaveCancelled(isCancelled);
        TStreamHelper::WriteAnsiChars(
            stream, std::string_view(bytes).substr(offset, std::min(kCopyPiece, bytes.size() - offset)));
    }
}

// Problems in the header raise, because the end of the trailer is then unknown. Once the payload
// has been read, its contents can only cost the folder list.
std::vector<TSavedSignificantFolder> ReadSignificantFolders(TStream& stream, int32_t version) {
    if (version < 6)
        return {};
    // Signature, trailer version and payload length take four bytes each.
    if (RemainingBytes(stream) < 12)
        throw EStreamError("Truncated significant-folder trailer header");
    if (TStreamHelper::ReadAnsiChars(stream, 4) != kSignature)
        throw EStreamError("Unexpected significant-folder signature");
    const uint32_t trailerVersion = TStreamHelper::ReadCardinal(stream);
    const uint32_t length = TStreamHelper::ReadCardinal(stream);
    if (length > kMaxSignificantFolderPayload)
        throw EStreamError("Significant-folder payload is too large: " + std::to_string(length) + " bytes");
    if (RemainingBytes(stream) < length)
        throw EStreamError("Truncated significant-folder payload");
    // Read in full before the version is judged, so the stream stands behind the trailer even when
    // its contents are ignored.
    const std::string payload = ReadPayloadBytes(stream, length);
    if (trailerVersion != 1 && trailerVersion != 2) {
        LogDiagnostic("SavedScan", "Ignored unsupported significant-folder trailer version " +
                                       std::to_string(trailerVersion));
        return {};
    }
    try {
        return ParsePayload(payload, trailerVersion);
    } catch (const Exception& e) {
        LogDiagnostic("SavedScan", "Ignored damaged significant-folder trailer: " + e.Message());
        return {};
    }
}

} // namespace bh
