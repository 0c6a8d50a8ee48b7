// The FAT32 road from a volume image: the FAT32 reader and the scan tree
// built from its entries and errors.
// Input: a sparse volume image (volume_fuzz_support.h).

#include "volume/fat32_reader.h"
#include "volume_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bh::fuzz::QuietDiagnosticLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bh::fuzz::RunVolumeReaderRoad<bh::TFat32Reader>(data, size);
    return 0;
}
