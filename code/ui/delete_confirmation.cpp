/*
 * Turns the selected paths into the caption and text of a confirmation box. FormatDeleteQuestion
 * words the question by the number of paths and by `recycle`, and puts below it the listing of
 * FormatDeleteSelectionList, which shortens each path it shows with CompactDisplayPath. The
 * functions only build strings and keep no state.
 */
#include "ui/delete_confirmation.h"

#include "foundation/size_format.h"
#include "platform/text.h"

namespace bh {

namespace {

constexpr size_t kListedPaths = 10;
constexpr size_t kHeadLength = 58;
// 58 + 3 dots + 59 = 120, the limit of kMaxDisplayPathLength; the three constants must change
// together.
constexpr size_t kTailLength = 59;

// A character as it is shown on one line.
char32_t Visible(char32_t c) {
    // A line feed (0x0A) becomes U+240A, so a name that holds one cannot break the listing into
    // extra lines.
    if (c < 0x20)
        return 0x2400 + c;
    if (c == 0x7F)
        return 0x2421;
    return c;
}

} // namespace

std::string CompactDisplayPath(const std::string& path) {
    std::vector<char32_t> characters;
    characters.reserve(path.size());
    // DecodeUtf8 moves `pos` on, so the loop has no increment of its own.
    for (size_t pos = 0; pos < path.size();)
        characters.push_back(Visible(DecodeUtf8(path, pos)));
    std::string shown;
    shown.reserve(path.size() + 8);
    if (characters.size() <= kMaxDisplayPathLength) {
        for (char32_t c : characters)
            AppendUtf8(shown, c);
        return shown;
    }
    for (size_t i = 0; i < kHeadLength; ++i)
        AppendUtf8(shown, characters[i]);
    shown += "...";
    // With 121 characters the tail starts at 62, so characters 58 to 61 give way to the three
    // dots.
    for (size_t i = characters.size() - kTailLength; i < characters.size(); ++i)
        AppendUtf8(shown, characters[i]);
    return shown;
}

std::string FormatDeleteSelectionList(const std::vector<std::string>& paths) {
    std::string list;
    for (size_t i = 0; i < paths.size() && i < kListedPaths; ++i) {
        if (i > 0)
            list += "\r\n";
        list += CompactDisplayPath(paths[i]);
    }
    if (paths.size() > kListedPaths)
        list += "\r\n...and " +
                FormatCountOf(static_cast<int64_t>(paths.size() - kListedPaths), "more selected item",
                              "more selected items") +
                ".";
    return list;
}

TDeleteQuestion FormatDeleteQuestion(const std::vector<std::string>& paths, bool recycle) {
    // An empty list takes the plural wording.
    const bool one = paths.size() == 1;
    const std::string object =
        one ? "this item" : "these " + FormatCount(static_cast<int64_t>(paths.size())) + " items";
    const std::string listing =
        (one ? "Selected item:\r\n" : "Selected items:\r\n") + FormatDeleteSelectionList(paths);
    if (recycle)
        return {"Move to Trash?", "Move " + object + " to the Trash?\r\n\r\n" + listing};
    return {"Delete permanently?", "Are you sure you want to permanently delete " + object + "?\r\n\r\n" +
                                       listing + "\r\n\r\nThis action cannot be undone."};
}

} // namespace bh
