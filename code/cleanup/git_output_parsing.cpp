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
    if (!ParseDigits(rest.substr(1, blank - 1), a) || !ParseDigits(rest.substr(blank + 2), b))
        return false;
    ahead = a;
    behind = b;
    return true;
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

TGitStatusSummary ParseGitStatus(std::string_view text) {
    TGitStatusSummary summary;
    for (std::string_view line : SplitGitLines(text)) {
        if (StartsWith(line, "# branch.head ")) {
            summary.Branch = line.substr(14);
        } else if (StartsWith(line, "# branch.upstream ")) {
            summary.Upstream = line.substr(18);
        } else if (StartsWith(line, "# branch.ab ")) {
            ParseAheadBehind(line.substr(12), summary.Ahead, summary.Behind);
        } else if (StartsWith(line, "# stash ")) {
            ParseDigits(line.substr(8), summary.Stashes);
        } else if (StartsWith(line, "? ")) {
            ++summary.Untracked;
        } else if (StartsWith(line, "u ")) {
            ++summary.Conflicts;
        } else if ((StartsWith(line, "1 ") || StartsWith(line, "2 ")) && line.size() >= 4) {
            // "1 XY ...": X is the index's side, Y the working tree's.
            if (line[2] != '.')
                ++summary.Staged;
            if (line[3] != '.')
                ++summary.Modified;
        }
    }
    return summary;
}

std::vector<std::string> ParseBranchesWithoutUpstream(std::string_view text) {
    std::vector<std::string> branches;
    for (std::string_view line : SplitGitLines(text)) {
        const size_t first = line.find('\0');
        if (first == std::string_view::npos)
            continue;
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
    if (lines.size() != 1)
        return false;
    std::string_view line = lines.front();
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || error != std::errc() || end != line.data() + line.size() || value < 0 ||
        value > std::numeric_limits<int32_t>::max())
        return false;
    count = static_cast<int32_t>(value);
    return true;
}

int32_t CountHiddenIndexFlags(std::string_view assumeListing, std::string_view skipListing) {
    int32_t count = 0;
    for (std::string_view line : SplitGitLines(assumeListing))
        if (line.size() >= 2 && line[0] >= 'a' && line[0] <= 'z' && line[1] == ' ')
            ++count;
    for (std::string_view line : SplitGitLines(skipListing))
        if (StartsWith(line, "S "))
            ++count;
    return count;
}

std::vector<std::string> ParseGitlinks(std::string_view stageListing) {
    std::vector<std::string> links;
    for (std::string_view line : SplitGitLines(stageListing))
        if (StartsWith(line, "160000 "))
            links.emplace_back(line);
    return links;
}

bool IsPlainRelativeGitPath(std::string_view path) {
    if (path.empty() || path.front() == '"' || path.front() == '/')
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

} // namespace bh
