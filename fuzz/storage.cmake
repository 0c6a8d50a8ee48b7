# Readers of other programs' settings files (code/storage).
bh_fuzz_target(json_objects DEPS bh_storage)
bh_fuzz_target(ini_value DEPS bh_storage)
bh_fuzz_target(bencode_paths DEPS bh_storage)
bh_fuzz_target(sqlite_journal DEPS bh_storage)
bh_fuzz_target(spotify_prefs DEPS bh_storage)
bh_fuzz_target(project_xml DEPS bh_storage)
bh_fuzz_target(iis_configuration DEPS bh_storage)
