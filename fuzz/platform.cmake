# Parsers of outside data in code/platform.
bh_fuzz_target(windows_hive DEPS bh_platform)
bh_fuzz_target(desktop_entry DEPS bh_platform)
bh_fuzz_target(cups_files_conf DEPS bh_platform)
bh_fuzz_target(volume_caches DEPS bh_platform)
bh_fuzz_target(process_maps DEPS bh_platform)
