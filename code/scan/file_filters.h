#pragma once
// The scan's and the view's file filters: which entries enter a tree, and
// the wildcard a folder listing asks for. Every filter lets every folder
// through, so a filter prunes files, never subtrees. Filters are immutable
// and called from every builder thread at once.

#include "platform/file_time.h"

#include <memory>
#include <string>

namespace bh {

class TIndexedFile;

class IFileFilter {
public:
    virtual ~IFileFilter() = default;
    virtual bool IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const = 0;
    virtual std::string GetWildCard() const = 0;
};
using IFileFilterPtr = std::shared_ptr<IFileFilter>;

// Files whose time, as a local date and time, is at or after a moment.
class TDateTimeFilter : public IFileFilter {
public:
    explicit TDateTimeFilter(TDateTime aDateTime) : fDateTime(aDateTime) {}
    std::string GetWildCard() const override { return "*.*"; }

protected:
    TDateTime fDateTime;
};

class TCreateFilter : public TDateTimeFilter {
public:
    using TDateTimeFilter::TDateTimeFilter;
    bool IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const override;
};

class TModifiedFilter : public TDateTimeFilter {
public:
    using TDateTimeFilter::TDateTimeFilter;
    bool IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const override;
};

// Files whose name matches a wildcard (MatchesWildcard).
class TFileNameFilter : public IFileFilter {
public:
    explicit TFileNameFilter(std::string aWildCard) : fWildCard(std::move(aWildCard)) {}
    bool IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const override;
    std::string GetWildCard() const final { return "*"; }

protected:
    std::string fWildCard;
};

// Files whose name does not match the wildcard.
class TExcludeFileNameFilter : public TFileNameFilter {
public:
    using TFileNameFilter::TFileNameFilter;
    bool IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const override;
};

// Files whose name matches the wildcard and not the exclude mask.
class TIncludeExcludeFileNameFilter : public TFileNameFilter {
public:
    TIncludeExcludeFileNameFilter(std::string aWildCard, std::string aExcludeMask)
        : TFileNameFilter(std::move(aWildCard)), fExcludeMask(std::move(aExcludeMask)) {}
    bool IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const override;

private:
    std::string fExcludeMask;
};

} // namespace bh
