#pragma once
// The folder and file sections of one calculation: LARGEST FOLDERS, UNUSUALLY
// LARGE FILES, SYSTEM-MANAGED SPACE and WHAT CHANGED, computed on the
// calculating thread over the state's scope (DetermineAnalysisScope first).

#include "overview/overview_calculation_state.h"

namespace bh {

// The full calculation's walks, its first comparison pass and the retries
// with lower thresholds. False when cancelled.
bool AnalyzeFoldersAndFiles(TOverviewCalculationState& state);

// WHAT CHANGED alone: the missing folders and every retry from 256 MiB on.
// False when cancelled.
bool CompareWithSavedScan(TOverviewCalculationState& state);

// The concentration threshold of a scan: 1 GiB, or a thousandth of the scan
// when that is more.
int64_t ConcentrationThreshold(int64_t scanTotal);

} // namespace bh
