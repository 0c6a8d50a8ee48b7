# What Git prints for the repository inspection, and the inspection's JSON object.
bh_fuzz_target(git_output DEPS bh_cleanup)
