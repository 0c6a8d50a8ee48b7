# The feature-hint states and session tokens read from the settings (code/ui).
bh_fuzz_target(feature_hint_states DEPS bh_ui)
