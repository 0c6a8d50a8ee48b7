# Readers of other programs' output and files (code/apps).
bh_fuzz_target(conda_info DEPS bh_apps)
bh_fuzz_target(docker_df DEPS bh_apps)
bh_fuzz_target(mssql_conf DEPS bh_apps)
bh_fuzz_target(symbol_path DEPS bh_apps)
