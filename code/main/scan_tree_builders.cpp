#include "main/scan_tree_builders.h"

#include "platform/exceptions.h"
#include "scan/indexed_root_folder.h"

namespace bh {

// The enumeration builder is not in this build yet.
void EnumerateScanTree(TIndexedRootFolder&) {
    throw ENotSupportedException("Enumeration is not in this build.");
}

void BuildTreeFromVolumeReader(TIndexedRootFolder& root, TVolumeMetadataReader& reader) {
    root.InitializeFromVolumeReader(&reader);
}

// The NTFS reader and its tree builder are not in this build yet.
bool HasMftTreeBuilder() {
    return false;
}

std::unique_ptr<IMftScanReader> CreateMftScanReader(const std::string&, uint32_t, bool) {
    throw ENotSupportedException("The NTFS master file table reader is not in this build.");
}

} // namespace bh
