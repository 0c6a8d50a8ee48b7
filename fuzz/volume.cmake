# The volume readers: each target drives a whole scan road from a volume
# image in memory through the scan tree built from it.
bh_fuzz_target(ntfs_reader DEPS bh_scan)
bh_fuzz_target(fat32_reader DEPS bh_scan)
bh_fuzz_target(exfat_reader DEPS bh_scan)
