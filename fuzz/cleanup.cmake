# Readers of the tools' answers in the cache clean-ups (code/cleanup), built
# from their own source so the target needs none of the libraries above bh_apps.
bh_fuzz_target(tool_answer DEPS bh_apps)
target_sources(brenhavel-fuzz-tool_answer PRIVATE ${PROJECT_SOURCE_DIR}/code/cleanup/tool_cache_routines.cpp)

# The percentage of a clean-up command's console output, built from its own source.
bh_fuzz_target(command_output_progress)
target_sources(brenhavel-fuzz-command_output_progress PRIVATE ${PROJECT_SOURCE_DIR}/code/cleanup/command_output_progress.cpp)
