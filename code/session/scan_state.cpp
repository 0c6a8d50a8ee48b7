#include "session/scan_state.h"

#include "scan/indexed_root_folder.h"

namespace bh {

TScanState::~TScanState() {
    delete fCurrentScan.exchange(nullptr);
}

void TScanState::PublishCurrentScan(std::unique_ptr<TIndexedRootFolder> root) {
    // One scan task at a time writes here, into a slot the scan command emptied.
    delete fCurrentScan.exchange(root.release());
}

std::unique_ptr<TIndexedRootFolder> TScanState::TakeCurrentScan() {
    return std::unique_ptr<TIndexedRootFolder>(fCurrentScan.exchange(nullptr));
}

TScanVolumeIdentity TScanState::GetVolumeIdentity() const {
    std::lock_guard lock(fVolumeLock);
    return fVolume;
}

void TScanState::SetVolumeIdentity(const TScanVolumeIdentity& identity) {
    std::lock_guard lock(fVolumeLock);
    fVolume = identity;
}

} // namespace bh
