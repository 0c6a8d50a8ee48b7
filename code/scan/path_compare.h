#pragma once
// Path and name tests under a tree's comparison rule, and the joining of a
// folder's path and a child's name.

#include "platform/text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Whether `path` begins with `prefix` under `kind`; `consumed` receives the
// number of bytes of `path` that matched (they may differ from the prefix's
// own length when case folding changes a character's width).
bool PathStartsWith(std::string_view path, std::string_view prefix, TNameComparison kind,
                    size_t* consumed = nullptr);

// The path without trailing "/" (so "/" gives "").
std::string_view WithoutTrailingSeparator(std::string_view path);

// A drive-root form: one letter A-Z or a-z, ":" and "\".
bool IsDriveRootForm(std::string_view path);

// A child's path: the folder's path, one "/" and the name; no "/" is added
// after a path that already ends in one ("/") or after a drive root ("C:\").
std::string JoinEntryPath(std::string_view folderPath, std::string_view name);
// The same in place: `path` (a folder's path) becomes the child's.
void AppendEntryName(std::string& path, std::string_view name);

// The names met walking up from an entry toward the top, joined top first
// into one path; the names of a usual depth need no allocation.
class TUpwardNames {
public:
    void Add(std::string_view name) {
        if (fCount < std::size(fNames))
            fNames[fCount] = name;
        else
            fMore.push_back(name);
        ++fCount;
        fLength += name.size() + 1;
    }
    // `path` becomes `base` and the names below it; without a base the
    // topmost name is taken whole, as the path it is.
    void JoinInto(std::string_view base, std::string& path) const;

private:
    std::string_view fNames[64];
    std::vector<std::string_view> fMore;
    size_t fCount = 0;
    size_t fLength = 0;
};

} // namespace bh
