// The FAT32 road from a volume image: the FAT32 reader and the scan tree
// built from its entries and errors.
// Input: a sparse volume image (volume_fuzz_support.h).

#include "volume/fat32_reader.h"
#include "volume_fuzz_support.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bh::fuzz::QuietDiagnosticLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bh;
    try {
        TFat32Reader reader(std::make_shared<fuzz::TSparseVolumeSource>(data, size));
        reader.Process();
        TIndexedRootFolder root("/vol", 0, false, "", TNameComparison::CaseInsensitive);
        root.InitializeFromVolumeReader(&reader);
        fuzz::CheckTree(root);
    } catch (const Exception&) {
        // A volume the reader refuses as a whole.
    }
    return 0;
}
