#pragma once
// The builder of one reclaimable category while the catalogue walks its
// locations. Configured folders can nest (Conda package caches, symbol
// caches): a folder inside a counted one adds nothing, and one containing
// counted folders replaces them, so no byte is counted twice. Paths compare
// under the scan root's name rule; a path holding a line break is never
// taken, and the number of such paths is logged once when the builder goes.

#include "apps/reclaimable_data_types.h"
#include "platform/text.h"
#include "storage/counted_paths.h"

#include <memory>
#include <string>

namespace bh {

class TIndexedFile;
class TIndexedFolder;

class TReclaimableDataBuilder {
public:
    TReclaimableDataBuilder(TReclaimableDataKind kind, std::string caption, std::string detail,
                            std::string helpTitle, std::string helpText,
                            TNameComparison rule = TNameComparison::Exact);
    ~TReclaimableDataBuilder();
    TReclaimableDataBuilder(const TReclaimableDataBuilder&) = delete;
    TReclaimableDataBuilder& operator=(const TReclaimableDataBuilder&) = delete;

    TReclaimableDataKind GetKind() const { return fInfo.Kind; }
    TNameComparison GetRule() const { return fPaths.GetRule(); }
    int64_t GetAmount() const { return fInfo.Amount; }
    int64_t GetFileCount() const { return fInfo.FileCount; }
    int32_t GetPathCount() const { return static_cast<int32_t>(fPaths.Size()); }
    int32_t GetRefusedPathCount() const { return fRefusedPathCount; }

    // A folder with its subtree totals; nothing for null.
    void AddFolder(const TIndexedFolder* folder);
    // A file with its allocated size, as one file; nothing for null.
    void AddFile(const TIndexedFile* file);
    // A path not looked up in the tree, with the amounts a tool reported.
    void AddPathAmount(const std::string& path, int64_t amount, int64_t fileCount);
    void SetActionData(const std::string& value) { fInfo.ActionData = value; }

    // A copy of the row; later additions do not change it.
    TReclaimableDataInfo ToInfo() const;

private:
    TReclaimableDataInfo fInfo;
    TCountedPaths fPaths;
    int32_t fRefusedPathCount = 0;
};

using TReclaimableDataBuilderPtr = std::unique_ptr<TReclaimableDataBuilder>;

} // namespace bh
