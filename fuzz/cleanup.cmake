# Readers of the tools' answers in the cache clean-ups (code/cleanup).
bh_fuzz_target(tool_answer DEPS bh_cleanup)
