#pragma once
// Helpers of the analysis tests: real folders scanned as the program scans
// them, a fixture home for our own user's folders, file times set with
// utimensat, and the sums a test takes of the disk with statx to compare the
// rows with.

#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "storage/consumer_analysis.h"
#include "support/file_helpers.h"
#include "support/scoped_env.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace bh::test {

// The folder scanned by enumeration into a new tree, as the program scans it
// (the target found once, with its volume's serial number), complete.
std::unique_ptr<TIndexedRootFolder> ScanFolder(const std::string& path,
                                               TNameComparison rule = TNameComparison::Exact);

// Now, in seconds since 1970.
int64_t UnixNow();
constexpr int64_t kDay = 86400;

// The allocated bytes (blocks x 512) and the number of regular files at the
// path and below it, read with statx without following links.
struct TDiskSums {
    int64_t Allocated = 0;
    int64_t Files = 0;
};
TDiskSums SumBelow(const std::string& path);

// The row's paths are these (relative to `folder`) and its totals are
// theirs, as statx sums them.
void ExpectRowBelow(const TConsumerStorageInfo& row, const std::string& folder,
                    const std::vector<std::string>& relative);

// Every row of the consumer analysis (published or not) of a scan of the folder.
struct CollectedRows {
    std::unique_ptr<TIndexedRootFolder> Root;
    std::unique_ptr<TConsumerAnalysis> Analysis;
    TConsumerStorageInfo Row(TConsumerStorageKind kind) const {
        return Analysis->FindBuilder(kind)->ToInfo();
    }
};
CollectedRows CollectRows(const std::string& folder);

// For the life of the object: HOME is `root`/home and the XDG base folders
// are its defaults (the user directories too), and the variables that move
// a location elsewhere (TMPDIR, npm's prefix, PYTHONUSERBASE) are unset, and
// so are those that name a user acted for (PKEXEC_UID, SUDO_UID) outside an
// elevated test child (support/elevated_child.h).
class FixtureHome {
public:
    explicit FixtureHome(const std::string& root);
    const std::string& Home() const { return fHome; }
    const std::string& Config() const { return fConfig; }

private:
    std::string fHome, fConfig;
    std::list<ScopedEnv> fVariables;
};

} // namespace bh::test
