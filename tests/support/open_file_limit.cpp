/*
 * Lowers the soft descriptor limit to a value worked out from /proc/self/fd and restores the old
 * one on destruction. The hard limit stays as it was, so raising the soft one again is allowed.
 */
#include "support/open_file_limit.h"

#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>

namespace bh::test {

namespace {

// The limit below which exactly `headroom` descriptor numbers are free.
rlim_t LimitLeaving(int headroom) {
    std::set<int> open;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator("/proc/self/fd", error))
        open.insert(std::stoi(item.path().filename().string()));
    // The limit bounds descriptor numbers, not their count, so gaps count as room: with 0, 1, 2
    // and 5 listed and a headroom of 3, the free numbers are 3, 4 and 6, giving 7.
    int number = 0;
    for (int free = 0; free < headroom; ++number)
        if (!open.count(number))
            ++free;
    return static_cast<rlim_t>(number);
}

} // namespace

ScopedOpenFileLimit::ScopedOpenFileLimit(int headroom) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    fOldSoftLimit = limit.rlim_cur;
    limit.rlim_cur = LimitLeaving(headroom);
    fLowered = limit.rlim_cur < fOldSoftLimit && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

ScopedOpenFileLimit::~ScopedOpenFileLimit() {
    if (!fLowered)
        return;
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(fOldSoftLimit);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace bh::test
