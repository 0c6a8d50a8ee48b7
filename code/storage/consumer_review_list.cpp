/*
 * Writes and reads the line format in which an overview row passes its paths to a review. The
 * first letter of a line gives its meaning, and an activity line belongs to the path line before
 * it, so the order of lines carries data. The reader fills two parallel lists, paths and
 * activities, which stay equally long on every route through it.
 */
#include "storage/consumer_review_list.h"

#include "platform/text.h"
#include "storage/line_text.h"

#include <charconv>

namespace bh {

std::string BuildConsumerReviewListWithActivity(const std::vector<std::string>& paths,
                                                const std::vector<std::string>& excludedPaths,
                                                const std::vector<int64_t>& activities) {
    // Both lists are checked before text is built, so a refused path raises with no partial
    // result.
    for (const auto& path : paths)
        CheckLineSafePath(path);
    for (const auto& path : excludedPaths)
        CheckLineSafePath(path);
    std::string text = std::string(kConsumerReviewListHeader) + "\r\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        text += "P" + paths[i] + "\r\n";
        // Activities pair with paths by index: two paths with activities {0, 7} give "P" first,
        // "P" second, "A7".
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

void ParseConsumerReviewListWithActivity(const std::string& text, std::vector<std::string>& paths,
                                         std::vector<std::string>& excludedPaths,
                                         std::vector<int64_t>& activities) {
    paths.clear();
    excludedPaths.clear();
    activities.clear();
    const std::vector<std::string> lines = SplitTextLines(text);
    // The header is compared without regard to ASCII case; without it each line is taken whole as
    // a path, with no prefix letter removed.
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
        // Empty lines were skipped above, so the first letter exists and the rest may be empty.
        const std::string value = line.substr(1);
        switch (line[0]) {
        case 'P':
            paths.push_back(value);
            activities.push_back(0);
            break;
        case 'A': {
            int64_t activity = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), activity);
            // The whole value must be a number: "12x" stops at the "x" and leaves the activity at
            // 0. The test for an empty path list guards back(), which needs an element.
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
