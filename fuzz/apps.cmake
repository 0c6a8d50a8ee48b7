# Parsers of outside data in code/apps. The Steam text reader is built from
# its own source, so the target needs none of the libraries above bh_platform.
bh_fuzz_target(steam_vdf DEPS bh_platform)
target_sources(brenhavel-fuzz-steam_vdf PRIVATE ${PROJECT_SOURCE_DIR}/code/apps/steam_vdf.cpp)

# Shortcuts of a Windows volume's profiles, read through liblnk from a sealed copy.
bh_fuzz_target(shell_link DEPS bh_platform)

# Readers of other programs' output and files (code/apps).
bh_fuzz_target(conda_info DEPS bh_apps)
bh_fuzz_target(docker_df DEPS bh_apps)
bh_fuzz_target(mssql_conf DEPS bh_apps)
bh_fuzz_target(symbol_path DEPS bh_apps)

# The Windows command-line splitter and the Epic Games launcher's manifests.
bh_fuzz_target(windows_command_line DEPS bh_apps)
bh_fuzz_target(epic_manifest DEPS bh_apps)
# Icon groups of Windows executables; the reader is built from its own sources,
# so the target needs neither Qt nor the icon library.
bh_fuzz_target(pe_icon DEPS bh_platform)
target_sources(brenhavel-fuzz-pe_icon PRIVATE ${PROJECT_SOURCE_DIR}/code/apps/icons/pe_icon_resources.cpp
               ${PROJECT_SOURCE_DIR}/code/apps/icons/ico_file.cpp)
