#include "storage/consumer_review_list.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "storage/analysis_paths.h"

#include <charconv>

namespace bh {

void CheckLineSafePath(const std::string& path) {
    if (HasLineBreak(path))
        throw EArgumentException("A path holds a line break and cannot be listed: \"" + ToDisplayUtf8(path) +
                                 "\"");
}

std::string BuildConsumerReviewListWithActivity(const std::vector<std::string>& paths,
                                                const std::vector<std::string>& excludedPaths,
                                                const std::vector<int64_t>& activities) {
    for (const auto& path : paths)
        CheckLineSafePath(path);
    for (const auto& path : excludedPaths)
        CheckLineSafePath(path);
    std::string text = std::string(kConsumerReviewListHeader) + "\r\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        text += "P" + paths[i] + "\r\n";
        if (i < activities.size() && activities[i] > 0)
            text += "A" + std::to_string(activities[i]) + "\r\n";
    }
    for (const auto& path : excludedPaths)
        text += "X" + path + "\r\n";
    return text;
}

std::string BuildConsumerReviewList(const std::vector<std::string>& paths,
                                    const std::vector<std::string>& excludedPaths) {
    return BuildConsumerReviewListWithActivity(paths, excludedPaths, {});
}

std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

void ParseConsumerReviewListWithActivity(const std::string& text, std::vector<std::string>& paths,
                                         std::vector<std::string>& excludedPaths,
                                         std::vector<int64_t>& activities) {
    paths.clear();
    excludedPaths.clear();
    activities.clear();
    const std::vector<std::string> lines = SplitTextLines(text);
    if (lines.empty() || !SameTextAscii(lines[0], kConsumerReviewListHeader)) {
        // A plain list (or a text from before the header existed).
        paths = lines;
        activities.assign(paths.size(), 0);
        return;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        const std::string value = line.substr(1);
        switch (line[0]) {
        case 'P':
            paths.push_back(value);
            activities.push_back(0);
            break;
        case 'A': {
            int64_t activity = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), activity);
            if (!paths.empty() && !value.empty() && error == std::errc() &&
                end == value.data() + value.size())
                activities.back() = activity;
            break;
        }
        case 'X':
            excludedPaths.push_back(value);
            break;
        default:
            break;
        }
    }
}

void ParseConsumerReviewList(const std::string& text, std::vector<std::string>& paths,
                             std::vector<std::string>& excludedPaths) {
    std::vector<int64_t> activities;
    ParseConsumerReviewListWithActivity(text, paths, excludedPaths, activities);
}

} // namespace bh
