# The schedule store's definitions (code/schedule).
bh_fuzz_target(schedule_json DEPS bh_schedule)
