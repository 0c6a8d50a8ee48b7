# What Git prints for the repository inspection, and the inspection's JSON object.
bh_fuzz_target(git_output DEPS bh_cleanup)
# A repository's own Git configuration, read before Git runs on it.
bh_fuzz_target(git_config DEPS bh_cleanup)
# A working file that may be a git-lfs pointer.
bh_fuzz_target(git_lfs_pointer DEPS bh_cleanup)
