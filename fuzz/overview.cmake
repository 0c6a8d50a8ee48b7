# Outside names and captions turned into the texts of code/overview's exports and report.
bh_fuzz_target(export_text DEPS bh_overview)
