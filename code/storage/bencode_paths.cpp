/*
 * Pulls paths out of bencoded buffers, files and folders of files. The file and folder entry
 * points first check that the location is on a local drive, then hand the bytes to
 * CollectBencodePaths, which runs a recursive-descent parser over them. The parser gathers values
 * in a sorted set it shares with its caller, and the set is copied to the target list after the
 * whole buffer has proved well formed. With nesting on, the parser calls CollectBencodePaths again
 * for strings that are not path values.
 */
#include "storage/bencode_paths.h"

#include "foundation/diagnostic_log.h"
#include "foundation/wildcard_match.h"
#include "platform/directory_enumerator.h"
#include "platform/exceptions.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/text.h"
#include "storage/configured_path.h"
#include "storage/settings_file_reader.h"

#include <array>
#include <memory>

namespace bh {

namespace {

// Bounds the recursion of ParseValue. The outermost value has depth 0, so a value at depth 64 is
// still parsed and one at depth 65 fails the whole buffer.
constexpr int kMaximumDepth = 65;
constexpr int64_t kMaximumStringLength = 2147483639;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One buffer being parsed: the position, the path values found, and
// whether other strings are parsed as nested data.
class TBencodeParser {
public:
    // Keeps a view of the data and references to the set and the check, so all three must outlive
    // the parser.
    TBencodeParser(std::string_view data, TSortedPathSet& collected,
                   const TReadCancellationCheck& isCancelled, TBencodeNesting nesting)
        : fData(data), fCollected(collected), fIsCancelled(isCancelled), fNesting(nesting) {}

    // The position must stop exactly at the end: "d4:path4:/abce" has 14 bytes and parses to
    // position 14, and a further byte would make the result false.
    bool ParseWhole() { return ParseValue({}, 0) && fPosition == fData.size(); }

private:
    bool AtEnd() const { return fPosition >= fData.size(); }
    char Current() const { return fData[fPosition]; }

    // Dispatches on the first byte and, on success, leaves the position just after the value. The
    // key is empty for the outermost value and for list items, so strings in a list under a path
    // key are not taken as paths.
    bool ParseValue(std::string_view key, int depth) {
        if (depth >= kMaximumDepth || AtEnd() || IsReadCancelled(fIsCancelled))
            return false;
        char c = Current();
        if (IsDigit(c)) {
            std::string_view bytes;
            if (!ReadString(bytes))
                return false;
            if (!key.empty() && IsBencodePathKey(key)) {
                if (!bytes.empty())
                    fCollected.Add(std::string(bytes));
            } else if (fNesting == TBencodeNesting::On && !bytes.empty()) {
                // The nested buffer fills a list of its own, so a string that is not bencode adds
                // nothing and the outer parse goes on. Passing Off ends the nesting after one
                // level.
                TPathList nested(fCollected.GetComparison());
                CollectBencodePaths(bytes, nested, fIsCancelled, TBencodeNesting::Off);
                for (const std::string& path : nested.Items())
                    fCollected.Add(path);
            }
            return true;
        }
        switch (c) {
        case 'd':
            return ParseDictionary(depth);
        case 'i':
            return ParseInteger();
        case 'l':
            return ParseList(depth);
        default:
            return false;
        }
    }

    bool ReadString(std::string_view& bytes) {
        bytes = {};
        // A length may start with zero only when it is zero: "0:" passes and "05:hello" fails.
        if (Current() == '0' && fPosition + 1 < fData.size() && IsDigit(fData[fPosition + 1]))
            return false;
        int64_t length = 0;
        int digits = 0;
        while (!AtEnd() && IsDigit(Current())) {
            // Tested before the multiplication to keep the length in range: 214748363 may take one
            // more digit and gives at most 2147483639, while 214748364 followed by a digit fails.
            if (digits > 0 && length > kMaximumStringLength / 10)
                return false;
            length = length * 10 + (Current() - '0');
            ++digits;
            ++fPosition;
        }
        if (digits == 0 || AtEnd() || Current() != ':' || length > kMaximumStringLength)
            return false;
        ++fPosition;
        // A length beyond the bytes left has to fail here, because substr would cut the string
        // short without an error.
        if (static_cast<int64_t>(fData.size() - fPosition) < length)
            return false;
        bytes = fData.substr(fPosition, static_cast<size_t>(length));
        fPosition += static_cast<size_t>(length);
        return true;
    }

    // Keys must be strings, and each needs a value: in "d4:pathe" the value would start at "e",
    // which ParseValue rejects. Key order and repetition are not checked, so repeated path keys
    // each contribute their value.
    bool ParseDictionary(int depth) {
        ++fPosition;
        while (!AtEnd() && Current() != 'e') {
            std::string_view key;
            if (!IsDigit(Current()) || !ReadString(key) || !ParseValue(key, depth + 1))
                return false;
        }
        if (AtEnd())
            return false;
        ++fPosition;
        return true;
    }

    bool ParseList(int depth) {
        ++fPosition;
        while (!AtEnd() && Current() != 'e')
            if (!ParseValue({}, depth + 1))
                return false;
        if (AtEnd())
            return false;
        ++fPosition;
        return true;
    }

    // Checks the form and discards the number, so the digits have no limit. "i0e" and "i-5e" pass;
    // "ie", "i-0e" and "i03e" fail.
    bool ParseInteger() {
        ++fPosition;
        bool negative = !AtEnd() && Current() == '-';
        if (negative)
            ++fPosition;
        if (AtEnd())
            return false;
        if (Current() == '0') {
            ++fPosition;
            if (negative || (!AtEnd() && IsDigit(Current())))
                return false;
        } else {
            if (Current() < '1' || Current() > '9')
                return false;
            while (!AtEnd() && IsDigit(Current()))
                ++fPosition;
        }
        if (AtEnd() || Current() != 'e')
            return false;
        ++fPosition;
        return true;
    }

    std::string_view fData;
    size_t fPosition = 0;
    TSortedPathSet& fCollected;
    const TReadCancellationCheck& fIsCancelled;
    TBencodeNesting fNesting;
};

} // namespace

bool IsBencodePathKey(std::string_view key) {
    static constexpr std::array<std::string_view, 5> kKeys = {
        "path", "save_path", "download_dir", "dir_active_download", "dir_completed_download"};
    for (std::string_view known : kKeys)
        if (SameTextAscii(key, known))
            return true;
    return false;
}

void CollectBencodePaths(std::string_view data, TPathList& target, const TReadCancellationCheck& isCancelled,
                         TBencodeNesting nesting) {
    try {
        if (data.empty() || static_cast<int64_t>(data.size()) > kMaximumBencodeSize ||
            IsReadCancelled(isCancelled))
            return;
        // Uses the target's comparison, so paths the target would treat as equal are merged here
        // already.
        TSortedPathSet collected(target.GetComparison());
        TBencodeParser parser(data, collected, isCancelled, nesting);
        // Asked again because a nested parse stopped by the check returns without a sign, and the
        // outer parse could then succeed with paths left out.
        if (!parser.ParseWhole() || IsReadCancelled(isCancelled))
            return;
        for (const std::string& path : collected) {
            // Stopping here leaves the paths appended so far in the target.
            if (IsReadCancelled(isCancelled))
                return;
            target.Add(path);
        }
    } catch (...) {
        // Out of memory, or a check that raised: nothing from this buffer.
        LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
    }
}

namespace {

// The file's paths, once its drive is known to be local.
void CollectLocalFilePaths(const std::string& fileName, TPathList& target,
                           const TReadCancellationCheck& isCancelled, TBencodeNesting nesting) {
    std::string bytes;
    // An exception from the read is not caught here. It passes to the caller's try block, which in
    // CollectBencodeFolderPaths also ends the loop over the entries.
    if (!IsReadCancelled(isCancelled) &&
        ReadSettingsFileBytes(fileName,
                              TSettingsFileLimits{.MinimumSize = 1, .MaximumSize = kMaximumBencodeSize},
                              isCancelled, bytes))
        CollectBencodePaths(bytes, target, isCancelled, nesting);
}

} // namespace

void CollectBencodeFilePaths(const std::string& fileName, TPathList& target,
                             const TReadCancellationCheck& isCancelled, TBencodeNesting nesting) {
    try {
        if (IsLocalDrivePath(fileName))
            CollectLocalFilePaths(fileName, target, isCancelled, nesting);
    } catch (...) {
        LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
    }
}

void CollectBencodeFolderPaths(const std::string& folder, std::string_view mask, TPathList& target,
                               const TReadCancellationCheck& isCancelled) {
    try {
        if (!IsLocalDrivePath(folder))
            return;
        // Held until the function returns. The listing goes through the pin's handle, and file
        // names are joined to the pin's path rather than to the argument.
        std::unique_ptr<TSafeDirectoryPathPin> pin;
        bool isReparsePoint = false;
        DWORD errorCode = ERROR_SUCCESS;
        if (!TSafeDirectoryPathPin::TryCreate(folder, pin, isReparsePoint, errorCode))
            return;
        TDirectoryEnumerator enumerator;
        enumerator.List(pin->GetHandle());
        // An empty base for the root keeps the join below from giving "//name".
        const std::string base = pin->GetPath() == "/" ? std::string() : pin->GetPath();
        // The folder's drive was found local; an entry mounted from elsewhere is skipped.
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            if (entry.Status.Kind != fkDirectory && !entry.IsMountPoint && MatchesWildcard(entry.Name, mask))
                CollectLocalFilePaths(base + "/" + std::string(entry.Name), target, isCancelled,
                                      TBencodeNesting::Off);
            if (IsReadCancelled(isCancelled))
                return;
        }
    } catch (...) {
        LogDiagnostic("ConsumerStorage", DescribeException(std::current_exception()));
    }
}

} // namespace bh
