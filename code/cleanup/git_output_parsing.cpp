/*
 * Turns the text Git prints into entries, counts and paths, and turns entries back into the short
 * lines a person reads. Two splitters, one at LF and one at NUL, feed the other readers with views
 * into the caller's text, so that text has to outlive the views; the parsed results copy what they
 * keep. The status listing is read in two steps: parsing fills the header values and the entries,
 * and the four file counts stay 0 until CountGitStatus is run over the entries the caller wants
 * counted. Malformed lines are mostly skipped, while a malformed single count is reported as
 * false.
 */
#include "cleanup/git_output_parsing.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace bh {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A run of decimal digits, its whole length, as an Int32 that saturates.
bool ParseDigits(std::string_view digits, int32_t& value) {
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Capping after each digit keeps the int64 far from overflow however long the run is:
    // "99999999999" ends at 2147483647.
    int64_t result = 0;
    for (char c : digits)
        result = std::min<int64_t>(result * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
    value = static_cast<int32_t>(result);
    return true;
}

// "# branch.ab +A -B"
bool ParseAheadBehind(std::string_view rest, int32_t& ahead, int32_t& behind) {
    if (!StartsWith(rest, "+"))
        return false;
    const size_t blank = rest.find(" -");
    if (blank == std::string_view::npos)
        return false;
    int32_t a = 0, b = 0;
    // For "+2 -1" the blank is at 2, so the digits are "2" from 1 and "1" from 4. Both go to
    // locals first, so a bad second number leaves both outputs as they were.
    if (!ParseDigits(rest.substr(1, blank - 1), a) || !ParseDigits(rest.substr(blank + 2), b))
        return false;
    ahead = a;
    behind = b;
    return true;
}

// The XY of a changed entry: Git's status letters only ('.' for unchanged).
bool IsGitStatusPair(std::string_view pair) {
    constexpr std::string_view kLetters = ".MTADRCU";
    return pair.size() == 2 && kLetters.find(pair[0]) != std::string_view::npos &&
           kLetters.find(pair[1]) != std::string_view::npos;
}

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

} // namespace

std::vector<std::string_view> SplitGitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> SplitGitRecords(std::string_view text) {
    std::vector<std::string_view> records;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string_view::npos)
            end = text.size();
        records.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return records;
}

TGitStatusListing ParseGitStatusListing(std::string_view text) {
    TGitStatusListing listing;
    TGitStatusSummary& summary = listing.Summary;
    const std::vector<std::string_view> records = SplitGitRecords(text);
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string_view record = records[i];
        // Each offset below is the length of the prefix just matched, 14 for "# branch.head ", so
        // the two have to change together.
        if (StartsWith(record, "# branch.head ")) {
            summary.Branch = record.substr(14);
        } else if (StartsWith(record, "# branch.upstream ")) {
            summary.Upstream = record.substr(18);
        } else if (StartsWith(record, "# branch.ab ")) {
            ParseAheadBehind(record.substr(12), summary.Ahead, summary.Behind);
        } else if (StartsWith(record, "# stash ")) {
            ParseDigits(record.substr(8), summary.Stashes);
        } else if (StartsWith(record, "? ") || StartsWith(record, "! ")) {
            listing.Entries.push_back(
                {.Kind = record[0], .Path = std::string(record.substr(2)), .Record = std::string(record)});
        } else if (StartsWith(record, "1 ") || StartsWith(record, "2 ") || StartsWith(record, "u ")) {
            // "1 XY sub mH mI mW hH hI path", "2 ... Xscore path" and "u XY sub m1 m2 m3 mW h1 h2 h3 path".
            const size_t fieldsBeforePath = record[0] == '1' ? 8 : record[0] == '2' ? 9 : 10;
            // The count includes the kind itself, so fields[1] is XY and the path begins at start
            // once the loop ends. Only that many blanks are consumed, which keeps a path such as
            // "my file.txt" whole.
            std::vector<std::string_view> fields;
            size_t start = 0;
            while (fields.size() < fieldsBeforePath) {
                const size_t blank = record.find(' ', start);
                if (blank == std::string_view::npos)
                    break;
                fields.push_back(record.substr(start, blank - start));
                start = blank + 1;
            }
            if (fields.size() < fieldsBeforePath || !IsGitStatusPair(fields[1]))
                continue;
            TGitStatusEntry entry{.Kind = record[0],
                                  .Index = fields[1][0],
                                  .WorkTree = fields[1][1],
                                  .Path = std::string(record.substr(start)),
                                  .Record = std::string(record)};
            if (record[0] == 'u') {
                // The work tree's mode sits at index 6 in an unmerged record because three stage
                // modes come before it, against index 5 in the other two kinds.
                entry.WorkTreeMode = fields[6];
            } else {
                entry.IndexMode = fields[4];
                entry.WorkTreeMode = fields[5];
                entry.IndexObject = fields[7];
            }
            // A rename's original path is the record after it.
            if (record[0] == '2' && i + 1 < records.size()) {
                // The index moves on here so that the original path is not read as a record of its
                // own; one named "? x" would otherwise become an untracked entry.
                entry.OriginalPath = records[++i];
                entry.Record += std::string(1, '\0') + entry.OriginalPath;
            }
            listing.Entries.push_back(std::move(entry));
        }
    }
    return listing;
}

void CountGitStatus(const std::vector<TGitStatusEntry>& entries, TGitStatusSummary& summary) {
    // Only these four are reset; the branch, upstream, ahead, behind and stash values stay as the
    // header gave them. An entry "MM" counts as both staged and modified, and an ignored one
    // counts nowhere.
    summary.Staged = summary.Modified = summary.Untracked = summary.Conflicts = 0;
    for (const TGitStatusEntry& entry : entries) {
        if (entry.Kind == '?') {
            ++summary.Untracked;
        } else if (entry.Kind == 'u') {
            ++summary.Conflicts;
        } else if (entry.Kind == '1' || entry.Kind == '2') {
            if (entry.Index != '.')
                ++summary.Staged;
            if (entry.WorkTree != '.')
                ++summary.Modified;
        }
    }
}

std::string QuoteGitPath(std::string_view path) {
    // Bytes are compared as unsigned: as a signed char, a UTF-8 byte from 0x80 up would be
    // negative, fall below 0x20 and be escaped.
    const auto needsQuote = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == 0x7F; };
    if (std::none_of(path.begin(), path.end(),
                     [&](char c) { return needsQuote(static_cast<unsigned char>(c)); }))
        return std::string(path);
    std::string quoted = "\"";
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Pairs of a raw character and its escape letter. A hit at an even place is the raw one;
        // the plain letter "a" is found at 1, an odd place, and so goes out unchanged.
        static constexpr std::string_view kEscapes = "\aa\bb\tt\nn\vv\ff\rr\"\"\\\\";
        const size_t at = kEscapes.find(c);
        if (at != std::string_view::npos && at % 2 == 0) {
            quoted += '\\';
            quoted += kEscapes[at + 1];
        } else if (needsQuote(byte)) {
            quoted += '\\';
            // Three octal digits, the top two bits first: 0x7F is 127 and comes out as 177 after
            // the backslash.
            quoted += static_cast<char>('0' + (byte >> 6));
            quoted += static_cast<char>('0' + ((byte >> 3) & 7));
            quoted += static_cast<char>('0' + (byte & 7));
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string GitShortStatusLine(const TGitStatusEntry& entry) {
    if (entry.Kind == '?' || entry.Kind == '!')
        return std::string(2, entry.Kind) + " " + QuoteGitPath(entry.Path);
    const auto shown = [](char side) { return side == '.' ? ' ' : side; };
    std::string line{shown(entry.Index), shown(entry.WorkTree), ' '};
    // The original path comes first although the entry's Path is the new one: XY "R." from a to b
    // gives "R  a -> b".
    if (entry.Kind == '2')
        line += QuoteGitPath(entry.OriginalPath) + " -> ";
    return line + QuoteGitPath(entry.Path);
}

std::vector<std::string> ParseBranchesWithoutUpstream(std::string_view text) {
    std::vector<std::string> branches;
    for (std::string_view line : SplitGitLines(text)) {
        const size_t first = line.find('\0');
        if (first == std::string_view::npos)
            continue;
        // The second field is the upstream, and the track field after it is cut off. A line of
        // "topic" and two NULs has an empty upstream, so topic is returned.
        std::string_view upstream = line.substr(first + 1);
        upstream = upstream.substr(0, upstream.find('\0'));
        if (IsBlank(upstream) && first > 0)
            branches.emplace_back(line.substr(0, first));
    }
    return branches;
}

std::vector<std::string> ParseWorktreePaths(std::string_view text) {
    std::vector<std::string> paths;
    for (std::string_view record : SplitGitRecords(text))
        if (StartsWith(record, "worktree ") && record.size() > 9)
            paths.emplace_back(record.substr(9));
    return paths;
}

bool ParseGitCount(std::string_view text, int32_t& count) {
    const std::vector<std::string_view> lines = SplitGitLines(text);
    // Empty output gives no lines and is refused, so a silent call is not taken for a count of
    // zero.
    if (lines.size() != 1)
        return false;
    std::string_view line = lines.front();
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    int64_t value = 0;
    // from_chars takes a minus sign, hence the test for a negative value below; "7 8" fails
    // because reading stops at the blank. On failure the caller's count is left alone.
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || error != std::errc() || end != line.data() + line.size() || value < 0 ||
        value > std::numeric_limits<int32_t>::max())
        return false;
    count = static_cast<int32_t>(value);
    return true;
}

int32_t CountHiddenIndexFlags(std::string_view taggedStageListing) {
    int32_t count = 0;
    // A path with both flags shows a lower-case "s" and counts once.
    for (std::string_view line : SplitGitLines(taggedStageListing))
        if (line.size() >= 2 && ((line[0] >= 'a' && line[0] <= 'z') || line[0] == 'S') && line[1] == ' ')
            ++count;
    return count;
}

std::vector<std::string> ParseGitlinks(std::string_view taggedStageListing) {
    std::vector<std::string> links;
    for (std::string_view line : SplitGitLines(taggedStageListing))
        if (line.size() >= 2 && line[1] == ' ' && StartsWith(line.substr(2), "160000 "))
            links.emplace_back(line.substr(2));
    return links;
}

bool IsPlainRelativeGitPath(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        // Whole components are compared, so "..a" passes while "a/../b" does not. A last "/"
        // leaves an empty component, so "dir/" is refused and a caller with a folder's name has to
        // take the slash off first.
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

TGitReadWarnings ParseGitReadWarnings(std::string_view errors) {
    constexpr std::string_view kUnopened = "could not open directory '";
    constexpr std::string_view kReasonStart = "': ";
    TGitReadWarnings warnings;
    for (std::string_view line : SplitGitLines(errors)) {
        const size_t start = line.find(kUnopened);
        // The last "': " ends the path, since a folder's name may itself contain those characters.
        // The test below that it lies after the path's start keeps the length from wrapping round.
        const size_t end = line.rfind(kReasonStart);
        if (start == std::string_view::npos || end == std::string_view::npos ||
            end < start + kUnopened.size()) {
            warnings.Denied = warnings.Denied || line.find("Permission denied") != std::string_view::npos;
            continue;
        }
        std::string_view folder = line.substr(start + kUnopened.size(), end - start - kUnopened.size());
        while (folder.size() > 1 && folder.back() == '/')
            folder.remove_suffix(1);
        warnings.UnopenedFolders.emplace_back(folder);
    }
    return warnings;
}

} // namespace bh
