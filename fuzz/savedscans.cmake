# The saved-scan reader: headers, full artifacts, trailers, and deltas rebuilt
# over a base the target writes at its start.
bh_fuzz_target(saved_scan_reader DEPS bh_savedscans)
