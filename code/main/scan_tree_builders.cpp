#include "main/scan_tree_builders.h"

#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"

namespace bh {

void EnumerateScanTree(TIndexedRootFolder& root) {
    root.CheckInitialize();
    root.WaitToComplete();
}

// The tree builder from the FAT32 and exFAT readers is not in this build yet.
bool HasVolumeReaderTreeBuilder() {
    return false;
}

void BuildTreeFromVolumeReader(TIndexedRootFolder&, TVolumeMetadataReader&) {
    throw ENotSupportedException("The FAT32 and exFAT tree builder is not in this build.");
}

// The NTFS reader and its tree builder are not in this build yet.
bool HasMftTreeBuilder() {
    return false;
}

std::unique_ptr<IMftScanReader> CreateMftScanReader(const std::string&, uint32_t, bool) {
    throw ENotSupportedException("The NTFS master file table reader is not in this build.");
}

} // namespace bh
