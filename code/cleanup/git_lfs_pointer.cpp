/*
 * Decides whether bytes are a git-lfs pointer, writes the pointer for a given SHA-256 and size,
 * and computes the name Git gives a blob. Parsing walks the trimmed text line by line, matching
 * the required keys against a fixed order while extension lines may come in between, and checks
 * the collected values once the lines are read. Writing and naming chain together: the pointer
 * text made from a file's hash and size can itself be named as a blob and compared with an object
 * name.
 */
#include "cleanup/git_lfs_pointer.h"

#include "foundation/sha1.h"
#include "foundation/sha256.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

namespace bh {

namespace {

// The versions git-lfs reads, the last the one it writes.
constexpr std::array<std::string_view, 3> kVersions = {
    "http://git-media.io/v/2", "https://hawser.github.com/spec/v1", "https://git-lfs.github.com/spec/v1"};
// The order is the rule: ParseLfsPointer uses its count of matched lines as the index here, so
// moving an entry changes which texts are accepted.
constexpr std::array<std::string_view, 3> kKeys = {"version", "oid", "size"};
constexpr size_t kOidDigits = 64;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsWordChar(char c) {
    return IsAlnum(c) || c == '_';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// "sha256:" and 64 letters or digits at the start of the rest.
bool ParseOid(std::string_view value, std::string& oid) {
    constexpr std::string_view kType = "sha256:";
    if (value.substr(0, kType.size()) != kType)
        return false;
    value.remove_prefix(kType.size());
    if (value.size() < kOidDigits)
        return false;
    for (size_t i = 0; i < kOidDigits; ++i)
        if (!IsAlnum(value[i]))
            return false;
    oid = value.substr(0, kOidDigits);
    return true;
}

// "ext-<digit>-<word>": its priority, or -1.
int ExtensionPriority(std::string_view key) {
    // "ext-0-a" is the shortest key that passes, so the length test also keeps key[4] to key[6]
    // within bounds.
    if (key.size() < 7 || key.substr(0, 4) != "ext-" || key[4] < '0' || key[4] > '9' || key[5] != '-' ||
        !IsWordChar(key[6]))
        return -1;
    return key[4] - '0';
}

} // namespace

bool ParseLfsPointer(std::string_view bytes, TLfsPointer& pointer) {
    const std::string_view text = Trimmed(bytes);
    if (bytes.empty() ||
        (text.find("git-media") == std::string_view::npos && text.find("hawser") == std::string_view::npos &&
         text.find("git-lfs") == std::string_view::npos))
        return false;
    std::map<std::string_view, std::string_view> values;
    std::set<int> priorities;
    size_t line = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(std::min(rest.size(), end + 1));
        if (!entry.empty() && entry.back() == '\r')
            entry.remove_suffix(1);
        if (entry.empty())
            continue;
        const size_t blank = entry.find(' ');
        if (blank == std::string_view::npos || line >= kKeys.size())
            return false;
        const std::string_view key = entry.substr(0, blank), value = entry.substr(blank + 1);
        if (key != kKeys[line]) {
            // An extension's line: its own oid, and no priority twice.
            const int priority = ExtensionPriority(key);
            std::string oid;
            if (priority < 0 || !ParseOid(value, oid) || !priorities.insert(priority).second)
                return false;
            continue;
        }
        values[key] = value;
        ++line;
    }
    // A key that never came reads as an empty view here, which matches no version, so a text
    // without that line is refused.
    if (std::find(kVersions.begin(), kVersions.end(), values["version"]) == kVersions.end())
        return false;
    TLfsPointer parsed;
    const std::string_view size = values["size"];
    // The number must fill the whole value: "12x" stops before the end, a value beyond int64 gives
    // an error, and "-5" parses but is refused as negative.
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), parsed.Size);
    if (!ParseOid(values["oid"], parsed.Oid) || size.empty() || error != std::errc() ||
        end != size.data() + size.size() || parsed.Size < 0)
        return false;
    // The caller's pointer is written only here, so a refused text leaves it untouched.
    pointer = std::move(parsed);
    return true;
}

std::string LfsPointerText(std::string_view sha256Hex, int64_t size) {
    if (size == 0)
        return {};
    return "version " + std::string(kVersions.back()) + "\noid sha256:" + std::string(sha256Hex) + "\nsize " +
           std::to_string(size) + "\n";
}

std::string GitBlobName(std::string_view bytes, bool sha256Objects) {
    // The NUL is added as a string of one character because a "\0" literal would append nothing.
    // The five bytes "hello" are hashed after "blob 5" and that NUL.
    const std::string header = "blob " + std::to_string(bytes.size()) + std::string(1, '\0');
    if (sha256Objects) {
        TSha256 hash;
        hash.Update(header);
        hash.Update(bytes);
        return hash.FinalHex();
    }
    TSha1 hash;
    hash.Update(header);
    hash.Update(bytes);
    return hash.FinalHex();
}

} // namespace bh
