#pragma once
// The text with which an overview row hands its paths to a review: a header
// line, then "P" + path (with an "A" + activity line after it when the
// activity is above 0) for every path, and "X" + path for every path the
// review must leave out; every line ends in CR LF. A text without the header
// is a plain list of paths.
//
// Linux names may hold CR and LF, which would split a line and be read back
// as other paths; no row takes such a path, and the writer raises
// EArgumentException for one.

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

constexpr const char* kConsumerReviewListHeader = "#BrenhavelConsumerReviewV1";

// Activities may be shorter than Paths; missing and non-positive ones write no line.
std::string BuildConsumerReviewListWithActivity(const std::vector<std::string>& paths,
                                                const std::vector<std::string>& excludedPaths,
                                                const std::vector<int64_t>& activities);
std::string BuildConsumerReviewList(const std::vector<std::string>& paths,
                                    const std::vector<std::string>& excludedPaths);

// Never fails: malformed lines are skipped. Activities gets one entry per path.
void ParseConsumerReviewListWithActivity(const std::string& text, std::vector<std::string>& paths,
                                         std::vector<std::string>& excludedPaths,
                                         std::vector<int64_t>& activities);
void ParseConsumerReviewList(const std::string& text, std::vector<std::string>& paths,
                             std::vector<std::string>& excludedPaths);

} // namespace bh
