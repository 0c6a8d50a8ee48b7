// The NTFS road from a volume image: the master-file-table reader, the scan
// tree built from its records and its skipped records as failed folders.
// Input: a sparse volume image (volume_fuzz_support.h).

#include "volume/ntfs_reader.h"
#include "volume_fuzz_support.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bh::fuzz::QuietDiagnosticLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bh;
    auto source = std::make_shared<fuzz::TSparseVolumeSource>(data, size);
    try {
        TNtfsReader reader(source, "/vol", rmStandardInformation | rmRunAllocation, true);
        TIndexedRootFolder root(TScanTarget{.RootPath = "/vol"}, TNameComparison::CaseInsensitive);
        reader.ProcessMft();
        root.InitializeFromNtfsReader(&reader);
        for (const TNtfsCorruptionInfo& info : reader.GetCorruptionInfo(1000))
            root.AddFailedFolder(info.FileName, ERROR_FILE_CORRUPT, info.MessageText, false);
        fuzz::CheckTree(root);
    } catch (const Exception&) {
        // A volume the reader refuses as a whole.
    }
    return 0;
}
