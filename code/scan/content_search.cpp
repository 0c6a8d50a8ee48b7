/*
 * Looks for a text in a file by its byte forms. TContentPatterns turns the text into one searcher
 * per form; SearchFile then reads the file window by window and asks the patterns for the earliest
 * match in each buffer. Both FindInFile overloads open the file first and differ in whether the
 * patterns are built for this call or come prepared by the caller. Failures leave as EInOutError,
 * with the system's code in errorCode when opening or reading reported one.
 */
#include "scan/content_search.h"

#include "foundation/hex_text.h"
#include "platform/exceptions.h"
#include "platform/read_only_file.h"
#include "platform/text.h"
#include "scan/file_read_failure.h"

#include <algorithm>
#include <memory>

namespace bh {

namespace {

// The search goes on from the cut itself, so a second occurrence that slides into the gap is found
// too.
std::string RemoveAll(std::string text, std::string_view part) {
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code is stored before the throw, so the caller can read it from its own variable while
// handling the exception.
[[noreturn]] void RaiseFileFailure(const std::string& step, const std::string& fileName, DWORD code,
                                   int32_t& errorCode) {
    errorCode = static_cast<int32_t>(code);
    throw EInOutError(FileFailureMessage(step, fileName, code), code);
}

} // namespace

TContentPatterns::TContentPatterns(const std::string& text, TSearchMatches matches) {
    if (text.empty())
        return;
    const bool noCase = matches.Contains(smCaseInsensitive);
    const std::u16string units = Utf8ToUtf16(text);
    if (matches.Contains(smAnsi)) {
        std::vector<uint8_t> bytes;
        // One byte per UTF-16 unit: U+00E9 gives E9.
        for (char16_t u : units)
            bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        Add(std::move(bytes), noCase ? pkAnsiNoCase : pkExact);
    }
    // The ANSI form of this system is Latin-1 (each unit's low byte): its
    // bytes decode back to the text only when the text is ASCII, and then
    // they are the UTF-8 bytes as well.
    if (matches.Contains(smUtf8) && !(matches.Contains(smAnsi) && IsAscii(text)))
        Add({text.begin(), text.end()}, pkExact);
    if (matches.Contains(smUcs2)) {
        // Low byte first, the little-endian order: "A" gives 41 00.
        std::vector<uint8_t> bytes;
        for (char16_t u : units) {
            bytes.push_back(static_cast<uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
        Add(std::move(bytes), noCase ? pkUtf16NoCase : pkExact);
    }
    if (matches.Contains(smHex)) {
        // Separators and prefixes go first, so "0x4D, 0x5A" becomes "4D5A" and is searched as the
        // two bytes 4D 5A. A text that is not hexadecimal after this adds no pattern.
        std::string hex = RemoveAll(RemoveAll(RemoveAll(RemoveAll(text, " "), "0x"), "0X"), ",");
        if (IsHexString(hex))
            Add(HexToBytes(hex), pkExact);
    }
}

void TContentPatterns::Add(std::vector<uint8_t> pattern, TPatternKind kind) {
    if (pattern.empty())
        return;
    fLongest = std::max(fLongest, static_cast<int64_t>(pattern.size()));
    fSearchers.emplace_back(std::move(pattern), kind);
}

int64_t TContentPatterns::Find(const uint8_t* data, int64_t dataLength) const {
    int64_t best = -1;
    for (const TPatternSearcher& searcher : fSearchers) {
        // Once a match is known, a later form matters only if it starts earlier, so its range is
        // cut to end just short of a match at `best`. With best 10 and a pattern of 4 bytes, 13
        // bytes are searched and the last possible start is 9.
        int64_t at = searcher.Find(data, best < 0 ? dataLength
                                                  : std::min(dataLength, best + searcher.GetLength() - 1));
        if (at >= 0 && (best < 0 || at < best))
            best = at;
    }
    return best;
}

namespace {

// Searches the windows of an open file.
int64_t SearchFile(const TReadOnlyFile& file, const std::string& fileName, const TContentPatterns& patterns,
                   int32_t& errorCode) {
    const int64_t size = file.GetSize();
    if (patterns.IsEmpty() || size == 0)
        return -1;
    const int64_t overlap = patterns.GetLongestLength() - 1;
    // One buffer for every window of the file.
    const int64_t capacity = std::min(size, kContentSearchWindow + overlap);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(capacity)]);
    for (int64_t offset = 0; offset < size;) {
        const int64_t window = std::min(kContentSearchWindow, size - offset);
        // The overlap is cut at the end of the file. With an overlap of 3 and a file of 4194306
        // bytes, the first read takes all 4194306 bytes and the second the last 2.
        const int64_t wanted = window + std::min(overlap, size - offset - window);
        size_t got = 0;
        if (DWORD e = file.ReadAt(offset, buffer.get(), static_cast<size_t>(wanted), got))
            RaiseFileFailure("Error reading file", fileName, e, errorCode);
        // ReadAt reported no error here, so errorCode keeps the 0 that OpenForSearch gave it.
        if (static_cast<int64_t>(got) < wanted)
            throw EInOutError("Short read searching file: " + fileName + ". Expected " +
                              std::to_string(wanted) + " bytes, received " + std::to_string(got) + ".");
        const int64_t at = patterns.Find(buffer.get(), wanted);
        if (at >= 0)
            return offset + at;
        // Steps by the window without the overlap, so those bytes are read again as the start of
        // the next window.
        offset += window;
    }
    return -1;
}

TReadOnlyFile OpenForSearch(const std::string& fileName, int32_t& errorCode) {
    errorCode = 0;
    TReadOnlyFile file;
    if (DWORD e = file.Open(fileName, rpSequential))
        RaiseFileFailure("Error opening file", fileName, e, errorCode);
    return file;
}

} // namespace

int64_t FindInFile(const std::string& fileName, const std::string& text, TSearchMatches matches,
                   int32_t& errorCode) {
    // Opening comes first: a missing file fails even for an empty text.
    TReadOnlyFile file = OpenForSearch(fileName, errorCode);
    if (text.empty() || file.GetSize() == 0)
        return -1;
    return SearchFile(file, fileName, TContentPatterns(text, matches), errorCode);
}

int64_t FindInFile(const std::string& fileName, const TContentPatterns& patterns, int32_t& errorCode) {
    TReadOnlyFile file = OpenForSearch(fileName, errorCode);
    return SearchFile(file, fileName, patterns, errorCode);
}

} // namespace bh
