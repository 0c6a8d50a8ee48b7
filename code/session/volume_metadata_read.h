#pragma once
// Which volume reader reads a volume's own metadata before its tree is built.

namespace bh {

enum class TVolumeMetadataRead { None, NtfsMasterFileTable, Fat32, ExFat };

} // namespace bh
