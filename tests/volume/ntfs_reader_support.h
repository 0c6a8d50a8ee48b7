#pragma once
// Opening and reading a fixture volume in one call, and reading what the
// reader wrote to the diagnostic log.

#include "volume/ntfs_reader.h"

#include <memory>
#include <string>

namespace bh::test {

constexpr TRetrieveModes kScanModes = rmStandardInformation | rmRunAllocation;

// A reader of the volume at `path` (record 5 is "/vol") after ProcessMft.
std::unique_ptr<TNtfsReader> ReadVolume(const std::string& path, TRetrieveModes modes = kScanModes,
                                        bool collectChildEntryCounts = true);

// The diagnostic log written since the object was made.
class LogCapture {
public:
    LogCapture();
    std::string Text() const;

private:
    size_t fStart;
};

} // namespace bh::test
